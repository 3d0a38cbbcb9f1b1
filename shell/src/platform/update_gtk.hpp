#pragma once
// What the updater needs of the desktop: the install confirmation as a native message dialog on
// a window, and quitting the application so the installed version can start.
#include <functional>
#include <string>
#include <string_view>

#include "platform/webview_host.hpp"

namespace quorv::platform {

struct ConfirmDialog {
  std::string title;
  std::string message;
  std::string confirm_label;
  std::string cancel_label;
};

// Any thread. Shows the dialog on the GTK thread, attached to the window `parent` when it exists,
// and calls `done` once there: true only for the confirming button (closing counts as cancel).
void show_confirm_dialog(WebviewHost& host, std::string parent, ConfirmDialog dialog, std::function<void(bool)> done);

// Any thread. Ends the GTK loop of the application behind `host`.
void quit_application(WebviewHost& host);

}  // namespace quorv::platform
