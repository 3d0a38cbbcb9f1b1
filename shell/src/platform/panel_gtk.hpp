#pragma once
// The panels on GTK 3: undecorated windows kept above the others, on every workspace, out of the
// task bar and pager, shown with or without taking the keyboard.
#include <memory>

#include "platform/panel_windows.hpp"
#include "platform/webview_host.hpp"

namespace quorv::platform {

// Null when the host is not the desktop application (a test's fake host).
std::unique_ptr<PanelWindows> make_gtk_panel_windows(WebviewHost& host);

}  // namespace quorv::platform
