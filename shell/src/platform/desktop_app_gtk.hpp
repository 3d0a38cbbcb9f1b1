#pragma once
// What the parts of DesktopApp share (the lifecycle, the web context, the window factory, the
// invoke bridge, the title-strip drag, the page scripts): its windows by label and its GTK
// objects. Platform code only: it names GTK and WebKit types.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/assets.hpp"
#include "platform/desktop_app.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/window_chrome.hpp"

namespace quorv::platform {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK (the application keeps it while it exists)
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  std::string uri;           // guarded by Impl::uri_mutex
  std::string deferred_uri;  // the page still to load (load_later), GTK thread
  // The last button press over the web view, for a window drag the page asks for: whether it is
  // still held, and whether it made a double click with the press before it.
  Press press;
  Press previous_press;
  bool press_held = false;
  bool press_double = false;
  DesktopApp::Impl* impl = nullptr;
};

// input_order_gtk.cpp: input from the display held back while a page catches up on its keys.
// Views are weak pointers (cleared as a view goes).
struct InputOrder {
  GtkWidget* keyed_view = nullptr;  // given keys since its page last caught up
  GtkWidget* waiting_on = nullptr;  // its marker key is out; input is held until it returns
  guint16 marker_code = 0;
  gint64 wait_until = 0;  // monotonic, microseconds
  guint check_source = 0;
  guint release_source = 0;  // the marker is back; the held input goes on next
  gulong ended_handler = 0;
  std::deque<GdkEvent*> held;  // owned copies, oldest first
};

struct DesktopApp::Impl {
  DesktopApp* self = nullptr;
  AppOptions options;
  AssetServer assets;
  GObjectPtr<GtkApplication> app;
  GObjectPtr<WebKitWebContext> context;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  mutable std::mutex uri_mutex;
  std::mutex handler_mutex;
  InvokeHandler handler;
  std::thread::id ui_thread = std::this_thread::get_id();
  std::function<Result<void>(DesktopApp&)> on_ready;
  std::function<void(DesktopApp&)> on_activate;
  int exit_status = 0;
  bool had_pages = false;  // a page may have written storage that must settle before exit
  InputOrder input_order;

  explicit Impl(AppOptions o) : options(std::move(o)), assets(options.assets, options.content_security_policy) {}

  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // web_context_gtk.cpp: the persistent data store, the app scheme, downloads refused, automation.
  Result<void> build_context();
};

// input_order_gtk.cpp: from GTK's start to the end of the run, every event from the display
// passes through the application; a window hands back a returning marker key.
void order_input(DesktopApp::Impl& impl);
void stop_ordering_input(DesktopApp::Impl& impl);
bool is_input_marker(const GdkEventKey* event);
void marker_returned(DesktopApp::Impl& impl, const GdkEventKey* event);

// invoke_bridge_gtk.cpp: connects the window's invoke handler to the application's.
Result<void> connect_invoke_bridge(Window& w);

// navigation_policy_gtk.cpp: the view opens only the app's own pages.
void guard_navigation(WebKitWebView* view);

// title_drag_gtk.cpp: follows the presses over the view, for a drag the page asks for.
void track_presses(Window& w);
void drag_from_strip(Window& w);

}  // namespace quorv::platform
