#pragma once
// The sender check every command makes: the calling window must be the one role the command is
// meant for, and it must show one of the application's own pages at this moment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv::security {

inline constexpr const char* kUntrustedSender = "Untrusted IPC sender";

inline constexpr std::string_view kMainRole = "main";
inline constexpr std::string_view kQuickAddRole = "quick-add";
inline constexpr std::string_view kMiniFocusRole = "mini-focus";

// Reads the calling window's current address; nullopt when it cannot be had (the window is gone).
using AddressReader = std::function<std::optional<std::string>()>;

// label: the calling window's label as the engine reports it; expected_role: the command's role.
// The address is read only after the label matched, and afresh on every call.
Result<void> ensure_trusted_sender(std::string_view label, std::string_view expected_role,
                                   const AddressReader& current_address);

}  // namespace quorv::security
