#pragma once
// The desktop application on GTK 3 + WebKitGTK 4.1: one GtkApplication, windows by label, each
// with its own user content manager and initialization script, the app scheme serving the
// embedded web application, and one persistent website data store shared by every window.
// The header names no GTK type, so product code stays free of the toolkit.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/assets.hpp"
#include "platform/webview_host.hpp"
#include "runtime/result.hpp"
#include "runtime/ui_call.hpp"

namespace quorv::platform {

// The GLib log domain of each file the app scheme serves, at debug level (G_MESSAGES_DEBUG=quorvanel-assets).
inline constexpr const char* kAssetLogDomain = "quorvanel-assets";

struct AppOptions {
  std::string application_id;  // reverse-DNS identifier, also the GApplication id
  std::string product_name;
  std::string version;
  std::string data_dir;  // website data (IndexedDB, localStorage); created 0700
  std::span<const Asset> assets;
  std::string content_security_policy;
  bool automation = false;  // allow WebKitWebDriver to drive the windows
  bool unique = true;       // one process per user session; a second launch activates the first
  // Launch arguments after the program name to open (deep links). They reach the open handler
  // of the running instance, this one or the first; ignored unless an open handler is installed.
  std::vector<std::string> open_arguments;
};

struct WindowSpec {
  std::string label;  // "main", "quick-add", "mini-focus"
  std::string title;
  std::string uri;          // app://localhost/app...
  std::string init_script;  // injected at document start, top frame only
  int width = 1024;         // the first size, made to fit the monitor's work area
  int height = 720;
  bool visible = true;
  // Above 0: the page draws a title strip this many pixels high, and the shell draws the window
  // buttons over it in place of the system title bar.
  int title_strip = 0;
  // The page's timers keep their pace while the window is hidden (no hidden-page throttling).
  bool timers_when_hidden = false;
  // The page loads on load_page() instead of at once, so a hidden window costs no page until wanted.
  bool load_later = false;
  // The label of an existing window whose web process this window's page shares (none: its own).
  std::string share_process_with;
};

class DesktopApp final : public WebviewHost {
 public:
  static std::unique_ptr<DesktopApp> create(AppOptions options);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Hands the calling (main) thread to the GTK loop. on_ready runs once when the loop is ready and
  // before any window exists; its failure ends the process. on_activate runs for the first launch
  // and for every later launch handed over by a second process.
  int run(std::function<Result<void>(DesktopApp&)> on_ready, std::function<void(DesktopApp&)> on_activate);
  void quit();

  // GTK thread only.
  Result<void> create_window(const WindowSpec& spec);
  bool present_window(std::string_view label);
  bool has_window(std::string_view label) const;
  // Loads the page of a window made with load_later; nothing when it is loaded or loading already.
  void load_page(std::string_view label);
  // Runs script as the body of an async function in a window and hands back the JSON text of
  // its awaited value (or the error text).
  void evaluate(std::string_view label, std::string script, std::function<void(Result<std::string>)> done);

  // The toolkit objects behind the application and a window (GtkApplication*, GtkWindow*; null
  // when missing), for the platform layer's other adapters only: opaque here, so this header
  // names no toolkit type.
  void* native_application() const;
  void* native_window(std::string_view label) const;

  std::thread::id ui_thread() const;
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread(); }
  // For runtime tasks that must wait for work done on the GTK thread (runtime::call_on_ui).
  runtime::UiQueue ui_queue() {
    return runtime::UiQueue{[this](std::function<void()> fn) { post_to_ui(std::move(fn)); }, ui_thread()};
  }

  // WebviewHost
  void post_to_ui(std::function<void()> fn) override;
  void emit(std::string_view label, std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json,
               std::function<void(Result<void>)> sent) override;
  std::optional<std::string> window_uri(std::string_view label) const override;
  void set_invoke_handler(InvokeHandler handler) override;

  struct Impl;

 private:
  explicit DesktopApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The text the page sees for a command nobody handles.
std::string command_not_found(std::string_view command);

}  // namespace quorv::platform

namespace quorv::platform {
// The user's data directory ($XDG_DATA_HOME, else ~/.local/share).
std::string user_data_dir();
}  // namespace quorv::platform
