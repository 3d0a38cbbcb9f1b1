#pragma once
// Installing an update: the signed archive (a gzip-compressed tar) is unpacked into a folder of
// its own version beside the running one, the "current" link is switched to it in one rename, and
// the new version is started once this process has exited.
//
// Installed layout:  <root>/versions/<version>/<program>   and   <root>/current -> versions/<version>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorv::update {

// Unpacks into `dir` (created; must not exist). Only regular files and folders are accepted;
// absolute names, ".." steps, links and devices fail the whole archive.
Result<void> unpack_archive(std::string_view gzip_tar, const std::filesystem::path& dir);

// Unpacks into <root>/versions/<version> (replacing an earlier copy of that version) and points
// <root>/current at it. The version must be a plain name (no separators, not "." or "..").
Result<void> install_version(const std::filesystem::path& root, std::string_view version, std::string_view gzip_tar);

// The install root of a running program at <root>/versions/<version>/<program>, or nothing when
// the program does not run from such a layout (a development build).
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& program);

// Starts `program` with `args` once the calling process has exited. The child waits on its own.
Result<void> relaunch_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quorv::update
