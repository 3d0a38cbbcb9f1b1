#pragma once
// The one-time setup step and the application object that owns the native state for the life of
// the process. The setup step runs on the GTK thread when the loop is ready, before any window
// exists: state directory, state files, transport, state, the features and the dispatcher of
// their commands, deep-link listener, menu, windows, global shortcut, update loop, in that order.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/features.hpp"
#include "main/appearance.hpp"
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

// The real application's features: their work runs on `runtime`, their transports trust
// `trust_file` besides the system's roots.
class ProductFeatures final : public FeatureMaker {
 public:
  ProductFeatures(Config config, runtime::Runtime& runtime, std::string trust_file)
      : config_(std::move(config)), runtime_(runtime), trust_file_(std::move(trust_file)) {}

  std::shared_ptr<transport::Transport> make_transport(const ApiOrigin& origin) override;
  std::unique_ptr<Feature> make_api_proxy(Quorv& state) override;
  std::unique_ptr<SignInFeature> make_sign_in(Quorv& state, platform::WebviewHost& host, ShellActions& shell) override;
  Result<std::unique_ptr<PanelsFeature>> make_panels(Quorv& state, platform::WebviewHost& host,
                                                     ShellActions& shell) override;
  std::unique_ptr<UpdaterFeature> make_updater(Quorv& state, platform::WebviewHost& host,
                                               const PanelsFeature& panels) override;

 private:
  Config config_;
  runtime::Runtime& runtime_;
  std::string trust_file_;
  std::optional<ApiOrigin> origin_;  // the one make_transport was given
};

class Application final : public ShellActions {
 public:
  // features builds the features in the setup step and must outlive it; spawn runs the commands'
  // tasks (see bridge::Dispatcher). Without a disk lane of the application's runtime, the state gets
  // a lane of its own.
  Application(platform::ShellPlatform& platform, Config config, FeatureMaker& features, bridge::Dispatcher::Spawn spawn,
              std::shared_ptr<DiskLane> disk = nullptr);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The setup step. A failure ends the process.
  Result<void> setup(const ApiOrigin& origin);

  // The application state from the setup step on; null before.
  Quorv* state() { return state_.get(); }
  // The dispatcher of every command, installed on the host by the setup step; null before.
  bridge::Dispatcher* dispatcher() { return dispatcher_.get(); }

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
  Result<void> build_features();
  void install_deep_link_listener();
  Result<void> install_menu();
  Result<void> create_windows();
  void register_global_shortcut();
  void start_update_loop();

  platform::ShellPlatform& platform_;
  Config config_;
  FeatureMaker& maker_;
  bridge::Dispatcher::Spawn spawn_;
  // Before the features, so they (and their threads) end while the state still exists.
  std::unique_ptr<Quorv> state_;
  std::unique_ptr<Appearance> appearance_;
  std::unique_ptr<Feature> api_proxy_;
  std::unique_ptr<SignInFeature> sign_in_;
  std::unique_ptr<PanelsFeature> panels_;
  std::unique_ptr<UpdaterFeature> updater_;
  // Last, so it goes first: its bodies call the features.
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::shared_ptr<DiskLane> disk_;
  bool deep_links_ = false;
};

}  // namespace quorv
