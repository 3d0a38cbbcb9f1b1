#include "main/setup.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/bridge_script.hpp"
#include "core/commands.hpp"
#include "core/proxy_commands.hpp"
#include "core/state_loaders.hpp"
#include "main/appearance.hpp"
#include "panels/feature.hpp"
#include "platform/browser_gio.hpp"
#include "platform/keychain.hpp"
#include "platform/panel_gtk.hpp"
#include "runtime/thread_check.hpp"
#include "signin/commands.hpp"
#include "signin/sign_in.hpp"
#include "transport/transport.hpp"
#include "update/product_updater.hpp"

namespace quorv {

transport::TransportConfig transport_settings(const ApiOrigin& origin, const std::string& trust_file) {
  transport::TransportConfig settings;
  settings.origin = origin.text;
  settings.http.ca_file = trust_file;
  return settings;
}

std::shared_ptr<transport::Transport> ProductFeatures::make_transport(const ApiOrigin& origin) {
  origin_ = origin;
  return transport::build_http_client(transport_settings(origin, trust_file_),
                                      platform::make_secret_service_keychain(config_.identifier, kKeychainAccount),
                                      true, runtime_.executor());
}

std::unique_ptr<Feature> ProductFeatures::make_api_proxy(Quorv& state) {
  return std::make_unique<ApiProxy>(state, runtime_.executor());
}

std::unique_ptr<SignInFeature> ProductFeatures::make_sign_in(Quorv& state, platform::WebviewHost& host,
                                                             ShellActions& shell) {
  signin::SignInEnvironment environment{
      .executor = runtime_.executor(),
      .session_config = transport_settings(origin_.value_or(ApiOrigin{}), trust_file_),
      .open_browser =
          [&host](std::string address, std::function<void(Result<void>)> done) {
            platform::open_default_handler(host, std::move(address), std::move(done));
          },
      .emit_to_main = [&shell](std::string_view event,
                               std::string payload) { shell.emit_to_main(event, std::move(payload)); },
      // Called on a runtime thread; the window is shown on the GTK thread.
      .show_main_window = [&host, &shell] { host.post_to_ui([&shell] { shell.show_main_window(); }); },
  };
  // A sign-in still waiting for its link would hold the quit until its deadline.
  runtime_.add_stop_hook([&state] { signin::end_sign_ins(state.login_cancel); });
  return std::make_unique<signin::SignIn>(state, std::move(environment));
}

Result<std::unique_ptr<PanelsFeature>> ProductFeatures::make_panels(Quorv& state, platform::WebviewHost& host,
                                                                    ShellActions& shell) {
  auto windows = platform::make_gtk_panel_windows(host);
  if (!windows) return fail("The panels need the desktop application");
  return std::unique_ptr<PanelsFeature>(std::make_unique<panels::PanelsAndShortcut>(
      state, host, shell, config_.product_name, std::move(windows), platform::make_global_hotkeys()));
}

std::unique_ptr<UpdaterFeature> ProductFeatures::make_updater(Quorv& state, platform::WebviewHost& host,
                                                              const PanelsFeature& panels) {
  return update::make_product_updater(state, host, config_, runtime_, [&panels] { return panels.replies_idle(); });
}

Application::Application(platform::ShellPlatform& platform, Config config, FeatureMaker& features,
                         bridge::Dispatcher::Spawn spawn, std::shared_ptr<DiskLane> disk)
    : platform_(platform),
      config_(std::move(config)),
      maker_(features),
      spawn_(std::move(spawn)),
      disk_(disk ? std::move(disk) : std::make_shared<DiskLane>()) {}

Result<void> Application::setup(const ApiOrigin& origin) {
  QUORV_ASSERT_UI_THREAD();
  // The state directory first: every file read below lives in it.
  auto dir = resolve_state_dir();
  if (!dir) return fail(dir.error());
  if (auto made = create_state_dir(*dir); !made) return made;
  std::string appearance = load_appearance(*dir);
  std::shared_ptr<transport::Transport> transport = maker_.make_transport(origin);
  // The version only chooses the channel of a first start; later starts keep the stored one.
  ChannelPreferences preferences = load_channel_preferences(*dir, config_.version, *disk_);
  // The state, which every command reaches from now on; its in-flight table starts empty and its
  // update status idle.
  state_ = std::make_unique<Quorv>(*dir, std::move(transport), std::move(appearance), std::move(preferences), disk_);
  // Before any window exists, so frames and dialogs are drawn in the stored appearance from the start.
  platform_.follow_appearance(state_->appearance.get());
  if (auto built = build_features(); !built) return built;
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

Result<void> Application::build_features() {
  platform::WebviewHost& host = platform_.host();
  // The latest stored value, read on the GTK thread's turn, so a quick succession ends on the last.
  appearance_ = std::make_unique<Appearance>(*state_, host, [this] {
    platform_.host().post_to_ui([this] {
      if (state_) platform_.follow_appearance(state_->appearance.get());
    });
  });
  auto panels = maker_.make_panels(*state_, host, *this);
  if (!panels) return fail(panels.error());
  panels_ = std::move(panels).value();
  updater_ = maker_.make_updater(*state_, host, *panels_);
  api_proxy_ = maker_.make_api_proxy(*state_);
  sign_in_ = maker_.make_sign_in(*state_, host, *this);
  std::vector<bridge::CommandBody> bodies;
  for (Feature* feature : std::initializer_list<Feature*>{appearance_.get(), panels_.get(), updater_.get(),
                                                          api_proxy_.get(), sign_in_.get()}) {
    for (auto& body : feature->commands()) bodies.push_back(std::move(body));
  }
  auto dispatcher = bridge::build_dispatcher(host, spawn_, std::move(bodies));
  if (!dispatcher) return fail(dispatcher.error());
  dispatcher_ = std::move(dispatcher).value();
  // Before the first window, so its page finds every command.
  dispatcher_->install();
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
  sign_in_->deep_link(payload_json);
}

Result<void> Application::install_menu() {
  return platform_.install_menu(
      application_menu(config_.product_name), [this](const std::string& id) { on_menu_event(*this, id); },
      [this] { on_run_event(*this, RunEvent::Reopen); });
}

Result<void> Application::create_windows() {
  if (auto main = create_main_window(); !main) return main;
  return panels_->create_quick_add_panel();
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

void Application::register_global_shortcut() {
  const auto accelerator = load_shortcut(state_->state_dir);
  if (!accelerator) return;  // the stored choice is no shortcut
  const bool registered = panels_->register_shortcut(*accelerator);
  state_->quick.shortcut.set(
      ShortcutState{accelerator, registered ? std::nullopt : std::optional<std::string>(kShortcutUnavailable)});
}

void Application::start_update_loop() { updater_->start_loop(); }

void Application::on_main_window_event(platform::WindowEvent event) {
  QUORV_ASSERT_UI_THREAD();
  if (!state_ || !panels_) return;
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      // Closing hides: the application keeps running until Quit.
      platform_.hide_window(kMainLabel);
      panels_->schedule_mini_focus_check();
      panels_->emit_focus_visibility();
      break;
    case platform::WindowEvent::FocusGained:
      state_->mini.mini_generation.bump();
      panels_->hide_mini_focus_not_by_user();
      panels_->emit_focus_visibility();
      break;
    case platform::WindowEvent::FocusLost:
      panels_->resume_shortcut();
      panels_->schedule_mini_focus_check();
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
  if (panels_) panels_->show_quick_add();
}

void Application::open_mini_focus_by_user() {
  if (panels_) panels_->open_mini_focus_by_user();
}

void Application::start_update_check() {
  if (!updater_) return;
  // The check reports through the banner, so its window comes forward (the tray works without it).
  show_main_window();
  updater_->check_in_background();
}

}  // namespace quorv
