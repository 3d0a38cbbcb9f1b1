#pragma once
// The one-time setup step and the application object that owns the native state for the life of
// the process. The setup step runs on the GTK thread when the loop is ready, before any window
// exists: state directory, state files, transport, state, deep-link listener, menu, windows,
// global shortcut, update loop, in that order.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/feature_hooks.hpp"
#include "main/menu.hpp"
#include "platform/instance_shell.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"
#include "transport/transport.hpp"

namespace quorv {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kQuickAddLabel = "quick-add";
inline constexpr const char* kMainAddress = "app://localhost/app/";
inline constexpr const char* kQuickAddAddress = "app://localhost/app/quick-add";
// The page's own title strip at the top of the main window, where the shell draws the window buttons.
inline constexpr int kTitleStripHeight = 38;
inline constexpr const char* kKeychainAccount = "session";
inline constexpr const char* kShortcutUnavailable = "Shortcut unavailable. Choose another shortcut in Settings.";

// How the application's transports reach the service: the API origin and, in test builds only,
// the test CA.
transport::TransportConfig transport_settings(const ApiOrigin& origin, const std::string& trust_file);

// The hooks of the features built so far, for the real application.
FeatureHooks product_hooks(const Config& config, runtime::Runtime& runtime, const std::string& trust_file);

class Application final : public ShellActions {
 public:
  // dispatcher may be null (then no command body is installed here); without a disk lane of the
  // application's runtime, the state gets a lane of its own.
  Application(platform::ShellPlatform& platform, Config config, FeatureHooks hooks, bridge::Dispatcher* dispatcher,
              std::shared_ptr<DiskLane> disk = nullptr);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The setup step. A failure ends the process.
  Result<void> setup(const ApiOrigin& origin);

  // The application state from the setup step on; null before.
  Quorv* state() { return state_.get(); }

  // The main window (create_main_window is also how show_main_window brings back a destroyed one).
  Result<void> create_main_window();
  void on_main_window_event(platform::WindowEvent event);
  // show_main_window for callers on other threads: queued to the GTK thread.
  void request_main_window();

  // ShellActions (GTK thread).
  void show_main_window() override;
  void emit_to_main(std::string_view event, std::string payload_json) override;
  void show_quick_add() override;
  void open_mini_focus_by_user() override;
  void start_update_check() override;
  void deep_link_event(const std::string& payload_json) override;

 private:
  // The steps, in order.
  Result<std::filesystem::path> resolve_state_dir() const;
  void install_deep_link_listener();
  Result<void> install_menu();
  Result<void> create_windows();
  void register_global_shortcut();
  void start_update_loop();
  Result<void> create_plain_quick_add_panel();

  platform::ShellPlatform& platform_;
  Config config_;
  // Before the hooks, so the features they own (and their threads) end while the state still exists.
  std::unique_ptr<Quorv> state_;
  FeatureHooks hooks_;
  bridge::Dispatcher* dispatcher_;
  std::shared_ptr<DiskLane> disk_;
  bool deep_links_ = false;
};

}  // namespace quorv
