#pragma once
// The application's own actions that features may trigger without knowing the application.
#include <string>
#include <string_view>

namespace quorv {

// What the handlers below may do. The application's own implementation acts on the windows and
// the features; before the setup step has built them, these do nothing.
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

}  // namespace quorv
