#pragma once
// The application menu and the small entry points that bring the application forward without a
// page being involved: a menu choice, a reopen (the tray's show item), a second launch, and a
// second launch that carries addresses of the application's own scheme (deep links).
#include <string>
#include <string_view>
#include <vector>

#include "core/shell_actions.hpp"
#include "platform/menu_model.hpp"

namespace quorv {

using platform::MenuEntry;
using platform::MenuRole;
using platform::Submenu;

// The three submenus: the product's, Edit and Window. Built once; it never changes.
std::vector<Submenu> application_menu(std::string_view product_name);

inline constexpr const char* kSettingsEvent = "quorv:settings";
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";
inline constexpr const char* kDeepLinkScheme = "quorvanel-desktop";

// A click on an item with an id. Any other id does nothing.
void on_menu_event(ShellActions& shell, std::string_view id);

enum class RunEvent { Ready, Reopen, ExitRequested, Exit, Other };

// Only a reopen does anything (it shows the main window); an exit request is never prevented.
void on_run_event(ShellActions& shell, RunEvent event);

// The application launched again while it runs: the main window comes forward. The launch's
// arguments and working directory play no part.
void on_second_instance(ShellActions& shell);

// The addresses of the application's scheme among a launch's arguments, unchanged and in order.
std::vector<std::string> deep_link_addresses(const std::vector<std::string>& arguments);

// A launch handed over with arguments to open. Addresses of the application's scheme become one
// deep-link event with their texts, sent to the main window without bringing it forward; a
// launch without any is an ordinary second launch.
void on_open(ShellActions& shell, const std::vector<std::string>& arguments);

}  // namespace quorv
