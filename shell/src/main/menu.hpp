#pragma once
// The application menu and the small entry points that bring the application forward without a
// page being involved: a menu choice, a reopen (the tray's show item), a second launch, and a
// second launch that carries addresses of the application's own scheme (deep links).
#include <string>
#include <string_view>
#include <vector>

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

// What the handlers below may do. The application's own implementation acts on the windows and
// the features; a step whose feature is not built yet does nothing.
class ShellActions {
 public:
  virtual ~ShellActions() = default;
  // Creates the main window when missing, un-minimises, shows and focuses it. Failures are ignored.
  virtual void show_main_window() = 0;
  // Sends an event to the main window; a failure to send is ignored.
  virtual void emit_to_main(std::string_view event, std::string payload_json) = 0;
  virtual void show_quick_add() = 0;
  virtual void open_mini_focus_by_user() = 0;
  virtual void start_update_check() = 0;
  // Hands a deep-link event (a JSON array of address texts) to its native listener.
  virtual void deep_link_event(const std::string& payload_json) = 0;
};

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
