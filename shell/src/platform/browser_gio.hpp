#pragma once
// Handing an address to the desktop's default handler for its scheme (the browser for https)
// through GIO: portal-aware inside a sandbox, never through a shell, never blocking the GTK
// thread.
#include <functional>
#include <string>

#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv::platform {

inline constexpr const char* kBrowserOpenFailed = "Could not open the browser";

// Any thread. Starts the launch on the GTK thread of `host`; `done` is called once there, with
// success when the handler was started and kBrowserOpenFailed when there is no handler or it
// could not be started.
void open_default_handler(WebviewHost& host, std::string address, std::function<void(Result<void>)> done);

// GTK thread (or any thread with no other GLib main context in use, as in tests): the launch
// itself; `done` is called from the thread-default main context.
void launch_default_handler(const std::string& address, std::function<void(Result<void>)> done);

}  // namespace quorv::platform
