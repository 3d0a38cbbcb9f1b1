#include "main/setup.hpp"

#include "main/appearance.hpp"
#include "core/bridge_script.hpp"
#include "core/state_loaders.hpp"
#include "panels/install.hpp"
#include "platform/keychain.hpp"
#include "runtime/thread_check.hpp"
#include "signin/sign_in.hpp"
#include "transport/transport.hpp"
#include "update/install_hooks.hpp"

namespace quorv {

transport::TransportConfig transport_settings(const ApiOrigin& origin, const std::string& trust_file) {
  transport::TransportConfig settings;
  settings.origin = origin.text;
  settings.http.ca_file = trust_file;
  return settings;
}

FeatureHooks product_hooks(const Config& config, runtime::Runtime& runtime, const std::string& trust_file) {
  FeatureHooks hooks;
  hooks.create_transport = [identifier = config.identifier, trust_file, &runtime](const ApiOrigin& origin) {
    return transport::build_http_client(transport_settings(origin, trust_file),
                                        platform::make_secret_service_keychain(identifier, kKeychainAccount), true,
                                        runtime.executor());
  };
  hooks.deep_link_listener = [](Quorv& state, const std::string& payload) {
    signin::deliver_sign_in_links(state.pending_auth, payload);
  };
  panels::add_panel_hooks(hooks, config.product_name);
  update::add_update_hooks(hooks, config, runtime);
  return hooks;
}

Application::Application(platform::ShellPlatform& platform, Config config, FeatureHooks hooks,
                         bridge::Dispatcher* dispatcher, std::shared_ptr<DiskLane> disk)
    : platform_(platform),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      dispatcher_(dispatcher),
      disk_(disk ? std::move(disk) : std::make_shared<DiskLane>()) {}

Result<void> Application::setup(const ApiOrigin& origin) {
  QUORV_ASSERT_UI_THREAD();
  // The state directory first: every file read below lives in it.
  auto dir = resolve_state_dir();
  if (!dir) return fail(dir.error());
  if (auto made = create_state_dir(*dir); !made) return made;
  std::string appearance = load_appearance(*dir);
  // No transport when the hooks give none (tests of the rest of the setup).
  std::shared_ptr<transport::Transport> transport;
  if (hooks_.create_transport) transport = hooks_.create_transport(origin);
  // The version only chooses the channel of a first start; later starts keep the stored one.
  ChannelPreferences preferences = load_channel_preferences(*dir, config_.version, *disk_);
  // The state, which every command reaches from now on; its in-flight table starts empty and its
  // update status idle.
  state_ = std::make_unique<Quorv>(*dir, std::move(transport), std::move(appearance), std::move(preferences), disk_);
  // Before any window exists, so frames and dialogs are drawn in the stored appearance from the start.
  platform_.follow_appearance(state_->appearance.get());
  if (dispatcher_) {
    // The latest stored value, read on the GTK thread's turn, so a quick succession ends on the last.
    auto follow = [this] {
      platform_.host().post_to_ui([this] {
        if (state_) platform_.follow_appearance(state_->appearance.get());
      });
    };
    if (auto installed = install_appearance_command(*dispatcher_, *state_, platform_.host(), follow); !installed) {
      return installed;
    }
  }
  if (hooks_.install_panels) {
    if (auto installed = hooks_.install_panels(*state_, platform_.host(), *this, dispatcher_); !installed) {
      return installed;
    }
  }
  if (hooks_.install_updater) {
    if (auto installed = hooks_.install_updater(*state_, platform_.host(), dispatcher_); !installed) return installed;
  }
  // Links are taken from here on, now that the state they go to exists.
  install_deep_link_listener();
  if (auto menu = install_menu(); !menu) return menu;
  // The windows come after the commands their pages call: the main window, then the hidden
  // quick-add panel.
  if (auto windows = create_windows(); !windows) return windows;
  // The shortcut opens the quick-add panel, so it is registered once the panel exists.
  register_global_shortcut();
  // The update loop last: its first check may publish to the main window.
  start_update_loop();
  return {};
}

Result<std::filesystem::path> Application::resolve_state_dir() const {
  const std::string data = platform_.user_data_dir();
  if (data.empty()) return fail("No data directory for the application state");
  return state_dir_for(data, config_.identifier);
}

void Application::install_deep_link_listener() { deep_links_ = true; }

void Application::deep_link_event(const std::string& payload_json) {
  // Links that arrive before the state exists have nobody to go to.
  if (!deep_links_ || !state_) return;
  if (hooks_.deep_link_listener) hooks_.deep_link_listener(*state_, payload_json);
}

Result<void> Application::install_menu() {
  return platform_.install_menu(
      application_menu(config_.product_name), [this](const std::string& id) { on_menu_event(*this, id); },
      [this] { on_run_event(*this, RunEvent::Reopen); });
}

Result<void> Application::create_windows() {
  if (auto main = create_main_window(); !main) return main;
  if (hooks_.create_quick_add_panel) return hooks_.create_quick_add_panel(*state_);
  return create_plain_quick_add_panel();
}

Result<void> Application::create_main_window() {
  QUORV_ASSERT_UI_THREAD();
  platform::WindowSpec spec;
  spec.label = kMainLabel;
  spec.title = config_.product_name;
  spec.uri = kMainAddress;
  spec.init_script = bridge::bridge_script(kMainLabel, state_->appearance.get());
  spec.width = 1200;
  spec.height = 820;
  spec.title_strip = kTitleStripHeight;
  // The continuity loop keeps its pace while the window is closed to the tray.
  spec.timers_when_hidden = true;
  if (auto made = platform_.create_window(spec); !made) return made;
  platform_.set_minimum_size(kMainLabel, 800, 600);
  // A handler that cannot be attached is not worth failing the window for.
  (void)platform_.watch_window(kMainLabel, [this](platform::WindowEvent e) { on_main_window_event(e); });
  return {};
}

Result<void> Application::create_plain_quick_add_panel() {
  platform::WindowSpec spec;
  spec.label = kQuickAddLabel;
  spec.title = config_.product_name;
  spec.uri = kQuickAddAddress;
  spec.init_script = bridge::bridge_script(kQuickAddLabel, state_->appearance.get());
  spec.width = 640;
  spec.height = 160;
  spec.visible = false;
  return platform_.create_window(spec);
}

void Application::register_global_shortcut() {
  const auto accelerator = load_shortcut(state_->state_dir);
  if (!accelerator) return;  // the stored choice is no shortcut
  const bool registered = hooks_.register_shortcut && hooks_.register_shortcut(*state_, *accelerator);
  state_->quick.shortcut.set(
      ShortcutState{accelerator, registered ? std::nullopt : std::optional<std::string>(kShortcutUnavailable)});
}

void Application::start_update_loop() {
  if (hooks_.start_update_loop) hooks_.start_update_loop(*state_);
}

void Application::on_main_window_event(platform::WindowEvent event) {
  QUORV_ASSERT_UI_THREAD();
  if (!state_) return;
  auto call = [this](const std::function<void(Quorv&)>& hook) {
    if (hook) hook(*state_);
  };
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      // Closing hides: the application keeps running until Quit.
      platform_.hide_window(kMainLabel);
      call(hooks_.schedule_mini_focus_check);
      call(hooks_.emit_focus_visibility);
      break;
    case platform::WindowEvent::FocusGained:
      state_->mini.mini_generation.bump();
      call(hooks_.hide_mini_focus_not_by_user);
      call(hooks_.emit_focus_visibility);
      break;
    case platform::WindowEvent::FocusLost:
      call(hooks_.resume_shortcut);
      call(hooks_.schedule_mini_focus_check);
      break;
    case platform::WindowEvent::SystemThemeChanged:
      emit_appearance_changed(*state_, platform_.host());
      break;
  }
}

void Application::show_main_window() {
  QUORV_ASSERT_UI_THREAD();
  if (!state_) return;
  if (!platform_.has_window(kMainLabel) && !create_main_window()) return;
  platform_.show_window(kMainLabel);
}

void Application::request_main_window() {
  platform_.host().post_to_ui([this] { show_main_window(); });
}

void Application::emit_to_main(std::string_view event, std::string payload_json) {
  platform_.host().emit(kMainLabel, event, std::move(payload_json));
}

void Application::show_quick_add() {
  if (state_ && hooks_.show_quick_add) hooks_.show_quick_add(*state_);
}

void Application::open_mini_focus_by_user() {
  if (state_ && hooks_.open_mini_focus_by_user) hooks_.open_mini_focus_by_user(*state_);
}

void Application::start_update_check() {
  if (!state_ || !hooks_.check_for_updates) return;
  // The check reports through the banner, so its window comes forward (the tray works without it).
  show_main_window();
  hooks_.check_for_updates(*state_);
}

}  // namespace quorv
