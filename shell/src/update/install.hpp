#pragma once
// Installing an update: the signed archive (a gzip-compressed tar) is unpacked into a folder of
// its own version beside the running one, the "current" link is switched to it in one rename, and
// the new version is started once this process has exited.
//
// Installed layout:  <root>/versions/<version>/<program>,  <root>/current -> versions/<version>
// and, after an update, <root>/previous -> versions/<the version before it> for one rollback.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorv::update {

inline constexpr const char* kProgramName = "quorvanel";

// Unpacks into `dir` (created; must not exist). Only regular files and folders are accepted (pax
// and GNU long names and pax sizes understood, the folder's own "./" entry skipped); absolute
// names, ".." steps, links and devices fail the whole archive.
Result<void> unpack_archive(std::string_view gzip_tar, const std::filesystem::path& dir);

// Unpacks into <root>/versions/<version> (replacing an earlier copy of that version), checks that
// it holds `program` as an executable (ELF or script), points <root>/current at it and <root>/previous
// at the version current named before; any older version folder is removed. The version must be a
// plain name (no separators, not starting with '.').
Result<void> install_version(const std::filesystem::path& root, std::string_view version, std::string_view gzip_tar,
                             std::string_view program = kProgramName);

// The version <root>/current names, if it names one.
std::optional<std::string> current_version(const std::filesystem::path& root);

// Points <root>/<link> at versions/<version> in one rename.
Result<void> point_link(const std::filesystem::path& root, const std::string& link, const std::string& version);

// Points current back at the version previous names, and drops previous.
Result<void> roll_back(const std::filesystem::path& root);

// The install root of a running program at <root>/versions/<version>/<program>, or nothing when
// the program does not run from such a layout (a development build).
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& program);

// Starts `program` with `args` once the calling process has exited. The child waits on its own.
// With an install root: when the program cannot be started, current goes back to the previous
// version and that one is started instead.
Result<void> relaunch_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace quorv::update
