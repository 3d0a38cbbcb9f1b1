#include "main/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "main/setup_fakes.hpp"
#include "core/commands.hpp"
#include "core/state_loaders.hpp"

namespace fs = std::filesystem;
using quorv::platform::WindowEvent;
using quorv::testing::Emitted;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The desktop as the setup step sees it: every call is logged in order; windows are remembered
// with their specs.
class FakePlatform : public quorv::platform::ShellPlatform {
 public:
  quorv::testing::RecordingHost web;
  std::string data_dir;
  std::vector<std::string> log;
  std::map<std::string, quorv::platform::WindowSpec, std::less<>> windows;
  std::map<std::string, std::pair<int, int>, std::less<>> minimum;
  std::map<std::string, std::function<void(WindowEvent)>, std::less<>> watchers;
  std::vector<quorv::platform::Submenu> menu;
  std::function<void(std::string)> menu_item;
  std::function<void()> reopen;
  std::set<std::string, std::less<>> failing_windows;
  bool menu_fails = false;

  quorv::platform::WebviewHost& host() override { return web; }
  std::string user_data_dir() override { return data_dir; }
  quorv::Result<void> create_window(const quorv::platform::WindowSpec& spec) override {
    log.push_back("create " + spec.label);
    if (failing_windows.contains(spec.label)) return quorv::fail("cannot build " + spec.label);
    windows[spec.label] = spec;
    return {};
  }
  bool has_window(std::string_view label) override { return windows.contains(label); }
  void set_minimum_size(std::string_view label, int w, int h) override { minimum[std::string(label)] = {w, h}; }
  void show_window(std::string_view label) override { log.push_back("show " + std::string(label)); }
  void hide_window(std::string_view label) override { log.push_back("hide " + std::string(label)); }
  quorv::Result<void> watch_window(std::string_view label, std::function<void(WindowEvent)> handler) override {
    watchers[std::string(label)] = std::move(handler);
    return {};
  }
  void follow_appearance(std::string_view appearance) override {
    log.push_back("appearance " + std::string(appearance));
  }
  quorv::Result<void> install_menu(const std::vector<quorv::platform::Submenu>& m,
                                   std::function<void(std::string)> on_item, std::function<void()> on_reopen) override {
    log.push_back("menu");
    if (menu_fails) return quorv::fail("no menu");
    menu = m;
    menu_item = std::move(on_item);
    reopen = std::move(on_reopen);
    return {};
  }
};

quorv::Config test_config() {
  quorv::Config c;
  c.product_name = "Quorvanel";
  c.version = "0.16.2";
  c.identifier = "app.quorvanel.test";
  return c;
}

class Setup : public ::testing::Test {
 protected:
  Setup() {
    platform.data_dir = (tmp.path / "share").string();
    platform.web.uris = {{"main", quorv::kMainAddress}};
    hooks.create_transport = [this](const quorv::ApiOrigin& o) {
      platform.log.push_back("transport " + o.text);
      return std::shared_ptr<quorv::transport::Transport>();
    };
    hooks.register_shortcut = [this](quorv::Quorv&, const std::string& accelerator) {
      platform.log.push_back("register " + accelerator);
      return register_answer;
    };
    hooks.start_update_loop = [this](quorv::Quorv&) { platform.log.push_back("update loop"); };
    hooks.deep_link_listener = [this](quorv::Quorv&, const std::string& p) { platform.log.push_back("sign-in " + p); };
    for (auto [name, hook] : {std::pair{"mini check", &quorv::FeatureHooks::schedule_mini_focus_check},
                              std::pair{"focus visibility", &quorv::FeatureHooks::emit_focus_visibility},
                              std::pair{"hide mini", &quorv::FeatureHooks::hide_mini_focus_not_by_user},
                              std::pair{"resume shortcut", &quorv::FeatureHooks::resume_shortcut},
                              std::pair{"quick add", &quorv::FeatureHooks::show_quick_add},
                              std::pair{"mini (user)", &quorv::FeatureHooks::open_mini_focus_by_user},
                              std::pair{"check updates", &quorv::FeatureHooks::check_for_updates}}) {
      hooks.*hook = [this, name = std::string(name)](quorv::Quorv&) { platform.log.push_back(name); };
    }
  }

  fs::path state_dir() const { return tmp.path / "share" / "app.quorvanel.test"; }

  quorv::Result<void> run_setup() {
    app = std::make_unique<quorv::Application>(platform, test_config(), hooks, nullptr);
    return app->setup(quorv::ApiOrigin{"https://api.example.test", "api.example.test", std::nullopt});
  }

  quorv::testing::TempDir tmp;
  FakePlatform platform;
  quorv::FeatureHooks hooks;
  bool register_answer = true;
  std::unique_ptr<quorv::Application> app;
};

TEST_F(Setup, FirstStartCreatesTheDirectoryAndRunsTheStepsInOrder) {
  ASSERT_FALSE(fs::exists(tmp.path / "share"));
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(fs::is_directory(state_dir()));
  EXPECT_THAT(platform.log,
              ElementsAre("transport https://api.example.test", "appearance system", "menu", "create main",
                          "create quick-add", "register Control+Alt+Space", "update loop"));

  quorv::Quorv& state = *app->state();
  EXPECT_EQ(state.state_dir, state_dir());
  EXPECT_EQ(state.appearance.get(), "system");
  const auto prefs = state.update.preferences.get();
  EXPECT_EQ(prefs.active, quorv::Channel::Stable);
  EXPECT_EQ(prefs.selected, quorv::Channel::Stable);
  EXPECT_EQ(prefs.path, state_dir() / "update-preferences.json");
  EXPECT_EQ(tmp.read(fs::path("share") / "app.quorvanel.test" / "update-preferences.json"), R"({"channel":"stable"})");
  EXPECT_EQ(state.update.status.get(), nlohmann::json({{"status", "idle"}}));
  EXPECT_EQ(state.quick.shortcut.get(), (quorv::ShortcutState{"Control+Alt+Space", std::nullopt}));
  EXPECT_TRUE(state.in_flight.get().empty());
  EXPECT_EQ(state.mini.open_request.get(), quorv::OpenRequest::None);
  EXPECT_FALSE(state.update.preparing.load());
  // Nothing else is written at start.
  EXPECT_FALSE(fs::exists(state_dir() / "appearance.json"));
  EXPECT_FALSE(fs::exists(state_dir() / "shortcut.json"));
}

TEST_F(Setup, TheWindowsAreBuiltFromTheStoredAppearance) {
  fs::create_directories(state_dir());
  tmp.write(fs::path("share") / "app.quorvanel.test" / "appearance.json", "\"dark\"");
  ASSERT_TRUE(run_setup());
  // The desktop draws the frames in it too, from before the first window.
  EXPECT_THAT(platform.log, ::testing::Contains("appearance dark"));
  EXPECT_LT(std::find(platform.log.begin(), platform.log.end(), "appearance dark") - platform.log.begin(),
            std::find(platform.log.begin(), platform.log.end(), "create main") - platform.log.begin());
  const auto& main = platform.windows.at("main");
  EXPECT_EQ(main.title, "Quorvanel");
  EXPECT_EQ(main.uri, "app://localhost/app/");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1200, 820));
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(platform.minimum.at("main"), std::pair(800, 600));
  // Only the main window draws its own title strip and keeps its timers while hidden.
  EXPECT_EQ(main.title_strip, 38);
  EXPECT_TRUE(main.timers_when_hidden);
  EXPECT_EQ(platform.windows.at("quick-add").title_strip, 0);
  EXPECT_FALSE(platform.windows.at("quick-add").timers_when_hidden);
  EXPECT_THAT(main.init_script, HasSubstr("const role = \"main\";"));
  EXPECT_THAT(main.init_script, HasSubstr("const appearance = \"dark\";"));
  const auto& quick = platform.windows.at("quick-add");
  EXPECT_FALSE(quick.visible);
  EXPECT_THAT(quick.init_script, HasSubstr("const role = \"quick-add\";"));
  EXPECT_THAT(quick.init_script, HasSubstr("const appearance = \"dark\";"));
}

struct ShortcutStart {
  std::string name;
  std::optional<std::string> file;
  bool registers;  // what the desktop answers
  bool facility;   // whether a registration facility exists
  std::vector<std::string> registered;
  quorv::ShortcutState state;
};

class SetupShortcut : public Setup, public ::testing::WithParamInterface<ShortcutStart> {};

TEST_P(SetupShortcut, RegistersWhatTheFileSaysAndRecordsTheOutcome) {
  const auto& c = GetParam();
  fs::create_directories(state_dir());
  if (c.file) tmp.write(fs::path("share") / "app.quorvanel.test" / "shortcut.json", *c.file);
  register_answer = c.registers;
  if (!c.facility) hooks.register_shortcut = nullptr;
  ASSERT_TRUE(run_setup());
  std::vector<std::string> registered;
  for (const auto& line : platform.log) {
    if (line.starts_with("register ")) registered.push_back(line.substr(9));
  }
  EXPECT_EQ(registered, c.registered);
  EXPECT_EQ(app->state()->quick.shortcut.get(), c.state);
}

const std::string kUnavailable = "Shortcut unavailable. Choose another shortcut in Settings.";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupShortcut,
    ::testing::Values(ShortcutStart{"null_means_none", R"({"accelerator":null})", true, true, {}, {}},
                      ShortcutStart{"number_means_none", R"({"accelerator":5})", true, true, {}, {}},
                      ShortcutStart{"canonical_form",
                                    R"({"accelerator":"Command+Shift+K"})",
                                    true,
                                    true,
                                    {"Shift+Command+K"},
                                    {"Shift+Command+K", std::nullopt}},
                      ShortcutStart{"refused_text_gives_default",
                                    R"({"accelerator":"Shift+K"})",
                                    true,
                                    true,
                                    {"Control+Alt+Space"},
                                    {"Control+Alt+Space", std::nullopt}},
                      ShortcutStart{"held_by_another_application",
                                    std::nullopt,
                                    false,
                                    true,
                                    {"Control+Alt+Space"},
                                    {"Control+Alt+Space", kUnavailable}},
                      ShortcutStart{
                          "no_hot_key_facility", std::nullopt, true, false, {}, {"Control+Alt+Space", kUnavailable}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Setup, StoredChannelAndAppearanceAreTakenAsTheyAre) {
  fs::create_directories(state_dir());
  tmp.write(fs::path("share") / "app.quorvanel.test" / "update-preferences.json", R"({"channel":"beta"})");
  tmp.write(fs::path("share") / "app.quorvanel.test" / "appearance.json", "\"light\"");
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(app->state()->update.preferences.get().active, quorv::Channel::Beta);
  EXPECT_EQ(app->state()->update.preferences.get().selected, quorv::Channel::Beta);
  EXPECT_EQ(app->state()->appearance.get(), "light");
}

TEST_F(Setup, AStateDirectoryThatCannotBeMadeEndsTheStartBeforeAnythingElse) {
  tmp.write("share", "a file in the way");
  auto r = run_setup();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_THAT(platform.log, ::testing::IsEmpty());
  EXPECT_EQ(app->state(), nullptr);
}

TEST_F(Setup, AMenuThatCannotBeBuiltEndsTheStart) {
  platform.menu_fails = true;
  auto r = run_setup();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no menu");
  EXPECT_THAT(platform.log, ElementsAre("transport https://api.example.test", "appearance system", "menu"));
}

TEST_F(Setup, AWindowThatCannotBeBuiltEndsTheStart) {
  for (const char* label : {"main", "quick-add"}) {
    platform.log.clear();
    platform.windows.clear();
    platform.failing_windows = {label};
    auto r = run_setup();
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error(), std::string("cannot build ") + label);
    EXPECT_THAT(platform.log, ::testing::Not(::testing::Contains(HasSubstr("register")))) << label;
  }
}

// ---- after the start ----

class Running : public Setup {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_setup());
    platform.log.clear();
  }
};

TEST_F(Running, ClosingTheMainWindowHidesItAndTellsTheMiniFocus) {
  platform.watchers.at("main")(WindowEvent::CloseRequested);
  EXPECT_THAT(platform.log, ElementsAre("hide main", "mini check", "focus visibility"));
  EXPECT_TRUE(platform.windows.contains("main"));
}

TEST_F(Running, FocusChangesReachTheMiniFocusAndTheShortcut) {
  const auto before = app->state()->mini.mini_generation.current();
  platform.watchers.at("main")(WindowEvent::FocusGained);
  EXPECT_EQ(app->state()->mini.mini_generation.current(), before + 1);
  platform.watchers.at("main")(WindowEvent::FocusLost);
  EXPECT_THAT(platform.log, ElementsAre("hide mini", "focus visibility", "resume shortcut", "mini check"));
}

TEST_F(Running, ASystemThemeChangeSendsTheStoredChoiceToEveryWindow) {
  app->state()->appearance.set("system");
  platform.watchers.at("main")(WindowEvent::SystemThemeChanged);
  EXPECT_EQ(platform.web.emitted, (std::vector<Emitted>{{"", "quorv:appearance-changed", "\"system\""}}));
}

TEST_F(Running, SettingsFromTheMenuShowsTheMainWindowThenTellsIt) {
  platform.menu_item("settings");
  EXPECT_THAT(platform.log, ElementsAre("show main"));
  EXPECT_EQ(platform.web.emitted, (std::vector<Emitted>{{"main", "quorv:settings", "null"}}));
}

TEST_F(Running, MenuItemsReachTheirFeatures) {
  for (const char* id : {"quick-add", "mini-focus"}) platform.menu_item(id);
  EXPECT_THAT(platform.log, ElementsAre("quick add", "mini (user)"));
}

// The check reports through the main window's banner, so the window comes forward first.
TEST_F(Running, CheckForUpdatesShowsTheMainWindowThenChecksEachTime) {
  for (int i = 0; i < 2; ++i) platform.menu_item("updates");
  EXPECT_THAT(platform.log, ElementsAre("show main", "check updates", "show main", "check updates"));
}

TEST_F(Running, AMainWindowThatWasDestroyedIsBuiltAgainWhenShown) {
  platform.windows.erase("main");
  platform.reopen();
  EXPECT_THAT(platform.log, ElementsAre("create main", "show main"));
  EXPECT_TRUE(platform.windows.contains("main"));
}

TEST_F(Running, ADeepLinkGoesToTheSignInAndThePageWithoutRaisingTheWindow) {
  quorv::on_open(*app, {"quorvanel-desktop://auth?id=x&code=y"});
  EXPECT_THAT(platform.log, ElementsAre(R"(sign-in ["quorvanel-desktop://auth?id=x&code=y"])"));
  EXPECT_EQ(platform.web.emitted,
            (std::vector<Emitted>{{"main", "deep-link://new-url", R"(["quorvanel-desktop://auth?id=x&code=y"])"}}));
}

TEST_F(Running, ASecondLaunchShowsTheMainWindow) {
  quorv::on_second_instance(*app);
  EXPECT_THAT(platform.log, ElementsAre("show main"));
}

TEST_F(Setup, EachStoredChoiceReachesWhatTheDesktopDraws) {
  quorv::bridge::Dispatcher dispatcher(platform.web, [](std::function<void()> task) { task(); });
  ASSERT_TRUE(quorv::bridge::register_commands(dispatcher));
  app = std::make_unique<quorv::Application>(platform, test_config(), hooks, &dispatcher);
  ASSERT_TRUE(app->setup(quorv::ApiOrigin{"https://api.example.test", "api.example.test", std::nullopt}));
  platform.log.clear();
  for (const char* argument : {R"({"value":"dark"})", R"({"value":"sepia"})", R"({"value":"light"})"}) {
    auto responder = std::make_shared<quorv::testing::RecordingResponder>();
    dispatcher.handle({"main", quorv::kMainAddress, "appearance_set", argument}, responder);
    app->state()->disk->drain();
  }
  // The refused value never reaches it.
  EXPECT_THAT(platform.log, ElementsAre("appearance dark", "appearance light"));
}

TEST(SetupHooks, MissingFeaturesDoNothing) {
  quorv::testing::TempDir tmp;
  FakePlatform platform;
  platform.data_dir = tmp.path.string();
  quorv::Application app(platform, test_config(), quorv::FeatureHooks{}, nullptr);
  ASSERT_TRUE(app.setup(quorv::ApiOrigin{"https://api.example.test", "api.example.test", std::nullopt}));
  EXPECT_EQ(app.state()->transport, nullptr);
  platform.log.clear();
  for (const char* id : {"quick-add", "mini-focus", "updates"}) platform.menu_item(id);
  platform.watchers.at("main")(WindowEvent::FocusLost);
  quorv::on_open(app, {"quorvanel-desktop://auth?id=x&code=y"});
  EXPECT_THAT(platform.log, ::testing::IsEmpty());
}

}  // namespace
