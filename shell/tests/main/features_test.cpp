// The application built from its real features, with the desktop's parts faked: the dispatcher
// it installs has exactly one body, from its feature, for each command of the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/commands.hpp"
#include "core/fake_host.hpp"
#include "core/proxy_commands.hpp"
#include "main/setup.hpp"
#include "panels/feature.hpp"
#include "panels/panel_fakes.hpp"
#include "runtime/runtime.hpp"
#include "signin/commands.hpp"
#include "update/update_service.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every registration fails and nothing is ever registered. The get_shortcut answer below therefore
// carries the unavailable error.
class NoHotkeys : public quorv::platform::GlobalHotkeys {
 public:
  bool register_hotkey(const std::string&, std::function<void(std::uint32_t)>) override { return false; }
  void unregister_hotkey(const std::string&) override {}
  bool is_registered(const std::string&) override { return false; }
};

// A desktop whose main window is a record; the panels go to the fake panel windows.
class Desktop : public quorv::platform::ShellPlatform {
 public:
  // Records what is emitted to the pages. The URIs set in this record decide which senders the
  // dispatcher accepts.
  quorv::testing::RecordingHost web;
  std::string data_dir;
  // The specs are kept by label. std::less<> lets has_window look up a string_view without
  // building a string.
  std::map<std::string, quorv::platform::WindowSpec, std::less<>> windows;

  quorv::platform::WebviewHost& host() override { return web; }
  std::string user_data_dir() override { return data_dir; }
  // Creation always succeeds and only records the spec.
  quorv::Result<void> create_window(const quorv::platform::WindowSpec& spec) override {
    windows[spec.label] = spec;
    return {};
  }
  bool has_window(std::string_view label) override { return windows.contains(label); }
  void set_minimum_size(std::string_view, int, int) override {}
  void show_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  quorv::Result<void> watch_window(std::string_view, std::function<void(quorv::platform::WindowEvent)>) override {
    return {};
  }
  void follow_appearance(std::string_view) override {}
  quorv::Result<void> install_menu(const std::vector<quorv::platform::Submenu>&, std::function<void(std::string)>,
                                   std::function<void()>) override {
    return {};
  }
};

// The product's features, each built with the fakes of the desktop parts it uses.
class RealFeatures : public quorv::FeatureMaker {
 public:
  explicit RealFeatures(quorv::runtime::Runtime& runtime) : runtime_(runtime) {}
  quorv::testing::FakePanelWindows* panel_windows = nullptr;

  std::shared_ptr<quorv::transport::Transport> make_transport(const quorv::ApiOrigin&) override { return nullptr; }
  quorv::Result<std::unique_ptr<quorv::PanelsFeature>> make_panels(quorv::Quorv& state,
                                                                   quorv::platform::WebviewHost& host,
                                                                   quorv::ShellActions& shell) override {
    // The main window is added before the panels feature takes ownership of the fake windows.
    auto windows = std::make_unique<quorv::testing::FakePanelWindows>();
    windows->add_main(true, true);
    // The raw pointer lets tests inspect the panel windows after ownership moves. It stays valid
    // while app lives.
    panel_windows = windows.get();
    return std::unique_ptr<quorv::PanelsFeature>(std::make_unique<quorv::panels::PanelsAndShortcut>(
        state, host, shell, "Quorvanel", std::move(windows), std::make_unique<NoHotkeys>()));
  }
  std::unique_ptr<quorv::UpdaterFeature> make_updater(quorv::Quorv& state, quorv::platform::WebviewHost&,
                                                      const quorv::PanelsFeature&) override {
    // Only the runtime and an off reason are given. The update_state answer expected below is
    // idle.
    quorv::update::UpdateFacilities f;
    f.runtime = &runtime_;
    f.off_reason = "not installed";
    return std::make_unique<quorv::update::UpdateService>(state, std::move(f));
  }
  std::unique_ptr<quorv::Feature> make_api_proxy(quorv::Quorv& state) override {
    // The proxy uses the same runtime executor as sign-in.
    return std::make_unique<quorv::ApiProxy>(state, runtime_.executor());
  }
  std::unique_ptr<quorv::SignInFeature> make_sign_in(quorv::Quorv& state, quorv::platform::WebviewHost&,
                                                     quorv::ShellActions&) override {
    quorv::signin::SignInEnvironment environment;
    environment.executor = runtime_.executor();
    return std::make_unique<quorv::signin::SignIn>(state, std::move(environment));
  }

 private:
  quorv::runtime::Runtime& runtime_;
};

class WithRealFeatures : public ::testing::Test {
 protected:
  // Each test gets its own data directory. It is cleared and then seeded with a stored "dark"
  // appearance under the config identifier's subdirectory, which the quick-add panel test expects
  // to see.
  WithRealFeatures() {
    desktop.data_dir = dir.string();
    fs::remove_all(dir);
    fs::create_directories(dir / "app.quorvanel.test");
    std::ofstream(dir / "app.quorvanel.test" / "appearance.json") << "\"dark\"";
  }
  // app is reset before runtime.stop(), so the application and its features are gone before the
  // runtime's executor stops. Only then is the directory removed.
  ~WithRealFeatures() override {
    app.reset();
    runtime.stop();
    fs::remove_all(dir);
  }

  quorv::Result<void> setup() {
    quorv::Config config;
    config.product_name = "Quorvanel";
    config.version = "0.16.2";
    config.identifier = "app.quorvanel.test";
    app = std::make_unique<quorv::Application>(desktop, config, features, nullptr);
    // The origin is given as its text and host with no port, so check_api_origin is not involved.
    return app->setup(quorv::ApiOrigin{"https://api.example.test", "api.example.test", std::nullopt});
  }

  // The process id in the name keeps concurrent test processes from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("quorv-features-" + std::to_string(::getpid()));
  quorv::runtime::Runtime runtime{1};
  Desktop desktop;
  // features is declared after runtime, so the runtime it holds by reference is constructed before
  // it and destroyed after it.
  RealFeatures features{runtime};
  std::unique_ptr<quorv::Application> app;
};

TEST_F(WithRealFeatures, EveryCommandOfTheTableHasItsBody) {
  // The dispatcher is built only when each command of the table has exactly one body.
  const auto built = setup();
  ASSERT_TRUE(built) << built.error();
  ASSERT_NE(app->dispatcher(), nullptr);
  // And the bodies are the features' own.
  desktop.web.uris["main"] = "app://localhost/app/";
  const std::pair<const char*, const char*> answers[] = {
      {"update_state", R"({"status":"idle"})"},
      {"get_shortcut",
       R"({"accelerator":"Control+Alt+Space","error":"Shortcut unavailable. Choose another shortcut in Settings."})"},
      {"focus_visibility", R"({"main":true,"mini":false,"suspended":false})"},
  };
  for (const auto& [command, answer] : answers) {
    auto responder = std::make_shared<quorv::testing::RecordingResponder>();
    app->dispatcher()->handle({"main", "app://localhost/app/", command, "{}"}, responder);
    ASSERT_TRUE(responder->only()) << command;
    EXPECT_TRUE(responder->only()->resolved) << command << ": " << responder->only()->text;
    // Both sides are parsed, so key order and whitespace do not matter.
    EXPECT_EQ(nlohmann::json::parse(responder->only()->text), nlohmann::json::parse(answer)) << command;
  }
}

TEST_F(WithRealFeatures, TheQuickAddPanelCarriesTheBridgeOfItsRoleInTheStoredAppearance) {
  ASSERT_TRUE(setup());
  ASSERT_NE(features.panel_windows, nullptr);
  const auto* quick = features.panel_windows->find("quick-add");
  ASSERT_NE(quick, nullptr);
  // The init script embeds the panel's role and the appearance read from the seeded file.
  EXPECT_THAT(quick->spec.init_script, HasSubstr("const role = \"quick-add\";"));
  EXPECT_THAT(quick->spec.init_script, HasSubstr("const appearance = \"dark\";"));
}

}  // namespace
