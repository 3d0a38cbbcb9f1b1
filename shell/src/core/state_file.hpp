#pragma once
// The one writer of the state files: the bytes go to a sibling temporary file that then replaces
// the target by a rename, so a reader sees the old or the new content, never a mixture.
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv {

// The sibling the content is written through: the extension replaced by "tmp".
std::filesystem::path state_temp_path(const std::filesystem::path& target);

// Fails with the operating system's text, e.g. "No such file or directory (os error 2)".
Result<void> write_state_file(const std::filesystem::path& target, std::string_view bytes);

// "<description> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace quorv
