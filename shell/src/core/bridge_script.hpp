#pragma once
// The script every window gets as its initialization script: it defines quorvAppearance and the
// one role object of the window (quorvDesktop, quorvQuickAdd or quorvMiniFocus), frozen, and turns
// a primary press on a drag region into a window drag.
#include <string>
#include <string_view>

namespace quorv::bridge {

// The template as compiled in, with its two markers.
std::string_view bridge_script_template();

// The script for one window. role: the window label; appearance: the stored appearance when the
// window is created ("light", "dark" or "system"). Both are written into the script as JSON string
// literals, never as code, so no value can change what the script does beyond choosing the role.
std::string bridge_script(std::string_view role, std::string_view appearance);

}  // namespace quorv::bridge
