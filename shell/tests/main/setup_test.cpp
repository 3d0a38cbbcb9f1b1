/*
 * Drives the application's start and its later event handling against a fake desktop and fake
 * features that push every request into one shared log, so tests assert the order of steps. The
 * Setup fixture builds a fresh Application in a per-test directory and runs its setup with a fixed
 * API origin and a task runner that runs each task at once. Running extends it with a completed
 * start and an empty log. Tests cover the start order, values read from the state directory,
 * shortcut outcomes, start failures, window and menu events, and that every bridge command has
 * exactly one body.
 */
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
  // Records emits from the application; its handler and uris are read by the command dispatch
  // tests.
  quorv::testing::RecordingHost web;
  std::string data_dir;
  std::vector<std::string> log;
  // Maps keyed by label use std::less<> so lookups take a string_view without building a string.
  std::map<std::string, quorv::platform::WindowSpec, std::less<>> windows;
  std::map<std::string, std::pair<int, int>, std::less<>> minimum;
  // Handlers stored here let tests fire window events directly, as the desktop would.
  std::map<std::string, std::function<void(WindowEvent)>, std::less<>> watchers;
  std::vector<quorv::platform::Submenu> menu;
  // The menu and reopen callbacks are kept so tests can simulate a menu choice or an app reopen.
  std::function<void(std::string)> menu_item;
  std::function<void()> reopen;
  std::set<std::string, std::less<>> failing_windows;
  bool menu_fails = false;
  std::function<void()> on_create;  // runs as each window is created

  quorv::platform::WebviewHost& host() override { return web; }
  std::string user_data_dir() override { return data_dir; }
  // The attempt is logged and on_create runs before the failure check, so a failing window still
  // shows up in the log but is never stored.
  quorv::Result<void> create_window(const quorv::platform::WindowSpec& spec) override {
    log.push_back("create " + spec.label);
    if (on_create) on_create();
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

// The identifier names the state subdirectory under the data directory, as state_dir below
// expects.
quorv::Config test_config() {
  quorv::Config c;
  c.product_name = "Quorvanel";
  c.version = "0.16.2";
  c.identifier = "app.quorvanel.test";
  return c;
}

// The bodies of the named commands, each answering with its name.
std::vector<quorv::bridge::CommandBody> bodies_named(const std::vector<std::string>& names) {
  // The predicate captures names by reference and keeps a command when its name is in the list.
  return quorv::testing::answering_bodies(
      [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); });
}

// These command lists belong to the proxy, sign-in and updater fakes; Panels skips them so each
// has one body.
const std::vector<std::string> kProxyCommands = {"request", "cancel_request"};
const std::vector<std::string> kSignInCommands = {"login", "cancel_login", "open_auth", "open_account_link"};
const std::vector<std::string> kUpdateCommands = {"update_preferences", "set_update_channel", "update_state",
                                                  "check_updates",      "install_update",     "ready_update"};

// Features that log what the application asks of them.
class FakeFeatures : public quorv::FeatureMaker {
 public:
  explicit FakeFeatures(FakePlatform& platform) : platform_(platform) {}

  bool register_answer = true;  // what the desktop answers a shortcut registration
  bool hot_keys = true;         // whether the desktop can register a shortcut at all
  // Only controls the log line; make_transport returns null either way.
  bool transport = true;
  // Commands the panels leave out, and commands they bring a body for besides their own.
  std::vector<std::string> dropped;
  std::vector<std::string> extra;

  std::shared_ptr<quorv::transport::Transport> make_transport(const quorv::ApiOrigin& o) override {
    if (transport) platform_.log.push_back("transport " + o.text);
    return nullptr;
  }
  quorv::Result<std::unique_ptr<quorv::PanelsFeature>> make_panels(quorv::Quorv&, quorv::platform::WebviewHost&,
                                                                   quorv::ShellActions&) override {
    return std::unique_ptr<quorv::PanelsFeature>(std::make_unique<Panels>(*this));
  }
  std::unique_ptr<quorv::UpdaterFeature> make_updater(quorv::Quorv&, quorv::platform::WebviewHost&,
                                                      const quorv::PanelsFeature&) override {
    return std::make_unique<Updater>(platform_.log);
  }
  std::unique_ptr<quorv::Feature> make_api_proxy(quorv::Quorv&) override { return std::make_unique<Proxy>(); }
  std::unique_ptr<quorv::SignInFeature> make_sign_in(quorv::Quorv&, quorv::platform::WebviewHost&,
                                                     quorv::ShellActions&) override {
    return std::make_unique<SignIn>(platform_.log);
  }

 private:
  struct Proxy : quorv::Feature {
    std::vector<quorv::bridge::CommandBody> commands() override { return bodies_named(kProxyCommands); }
  };
  struct SignIn : quorv::SignInFeature {
    explicit SignIn(std::vector<std::string>& log) : log(log) {}
    std::vector<quorv::bridge::CommandBody> commands() override { return bodies_named(kSignInCommands); }
    void deep_link(const std::string& p) override { log.push_back("sign-in " + p); }
    std::vector<std::string>& log;
  };
  struct Updater : quorv::UpdaterFeature {
    explicit Updater(std::vector<std::string>& log) : log(log) {}
    std::vector<quorv::bridge::CommandBody> commands() override { return bodies_named(kUpdateCommands); }
    void start_loop() override { log.push_back("update loop"); }
    void check_in_background() override { log.push_back("check updates"); }
    std::vector<std::string>& log;
  };
  struct Panels : quorv::PanelsFeature {
    // Holds the features by reference so dropped and extra are read when commands is called, not
    // when the panels are made.
    explicit Panels(FakeFeatures& features) : f(features), log(features.platform_.log) {}
    // The panels own every command the other features and the appearance do not.
    std::vector<quorv::bridge::CommandBody> commands() override {
      // A name in dropped gets no body at all, and a name in extra gets a second one, which is how
      // the failing-start test builds its cases.
      std::vector<std::string> names;
      for (const auto& spec : quorv::bridge::command_table()) {
        const auto others = {&kProxyCommands, &kSignInCommands, &kUpdateCommands};
        if (spec.name == "appearance_set" || std::any_of(others.begin(), others.end(), [&](const auto* list) {
              return std::find(list->begin(), list->end(), spec.name) != list->end();
            })) {
          continue;
        }
        if (std::find(f.dropped.begin(), f.dropped.end(), spec.name) == f.dropped.end()) names.push_back(spec.name);
      }
      auto bodies = bodies_named(names);
      for (auto& body : bodies_named(f.extra)) bodies.push_back(std::move(body));
      return bodies;
    }
    // Built hidden through the platform, so failing_windows and the create log apply to this panel
    // too.
    quorv::Result<void> create_quick_add_panel() override {
      quorv::platform::WindowSpec spec;
      spec.label = "quick-add";
      spec.visible = false;
      return f.platform_.create_window(spec);
    }
    // With no facility the attempt returns false without logging, so no register line appears.
    bool register_shortcut(const std::string& accelerator) override {
      if (!f.hot_keys) return false;
      log.push_back("register " + accelerator);
      return f.register_answer;
    }
    void resume_shortcut() override { log.push_back("resume shortcut"); }
    void show_quick_add() override { log.push_back("quick add"); }
    void open_mini_focus_by_user() override { log.push_back("mini (user)"); }
    void schedule_mini_focus_check() override { log.push_back("mini check"); }
    void emit_focus_visibility() override { log.push_back("focus visibility"); }
    void hide_mini_focus_not_by_user() override { log.push_back("hide mini"); }
    bool replies_idle() const override { return true; }
    FakeFeatures& f;
    std::vector<std::string>& log;
  };

  FakePlatform& platform_;
};

class Setup : public ::testing::Test {
 protected:
  // The data directory lies under the scratch directory but is not created here; the main window's
  // uri is set so commands from it carry the main address.
  Setup() {
    platform.data_dir = (tmp.path / "share").string();
    platform.web.uris = {{"main", quorv::kMainAddress}};
  }

  // Setup is expected to place its state at the data directory joined with the configured
  // identifier.
  fs::path state_dir() const { return tmp.path / "share" / "app.quorvanel.test"; }

  // Each call replaces the Application, so tests can run setup several times; the runner calls
  // each task inline, so queued work finishes before setup returns.
  quorv::Result<void> run_setup() {
    app = std::make_unique<quorv::Application>(platform, test_config(), features,
                                               [](std::function<void()> task) { task(); });
    return app->setup(quorv::ApiOrigin{"https://api.example.test", "api.example.test", std::nullopt});
  }

  // Declaration order matters: features takes the platform already built above it, and app is
  // destroyed first, before the fakes and the directory it uses.
  quorv::testing::TempDir tmp;
  FakePlatform platform;
  FakeFeatures features{platform};
  std::unique_ptr<quorv::Application> app;
};

TEST_F(Setup, FirstStartCreatesTheDirectoryAndRunsTheStepsInOrder) {
  ASSERT_FALSE(fs::exists(tmp.path / "share"));
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(fs::is_directory(state_dir()));
  // The start order: transport, appearance, menu, main window, quick-add panel, shortcut
  // registration, then the update loop.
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
  // A first start writes the default stable channel, and only that file.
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
  // Compares log positions to prove the desktop got the appearance before the main window was
  // created.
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
  EXPECT_THAT(main.init_script, HasSubstr("const role = \"main\";"));
  EXPECT_THAT(main.init_script, HasSubstr("const appearance = \"dark\";"));
}

// file holds the shortcut file's text, nullopt meaning no file; registered lists the accelerators
// expected in the log.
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
  features.register_answer = c.registers;
  features.hot_keys = c.facility;
  ASSERT_TRUE(run_setup());
  std::vector<std::string> registered;
  for (const auto& line : platform.log) {
    // The prefix "register " is 9 characters, so the rest of the line is the accelerator.
    if (line.starts_with("register ")) registered.push_back(line.substr(9));
  }
  EXPECT_EQ(registered, c.registered);
  EXPECT_EQ(app->state()->quick.shortcut.get(), c.state);
}

const std::string kUnavailable = "Shortcut unavailable. Choose another shortcut in Settings.";

// A null or non-string accelerator registers nothing and leaves an empty state; Command+Shift+K is
// registered in its canonical order; refused text falls back to the default; a desktop refusal or
// no facility keeps the default with the unavailable message.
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

// Stored values are read back unchanged: beta becomes both the active and the selected channel.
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
  // A plain file named share blocks the data directory, so creating the state directory fails.
  tmp.write("share", "a file in the way");
  auto r = run_setup();
  ASSERT_FALSE(r);
  // The OS error text is passed through as the start's error; the empty log and null state show
  // nothing else began.
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_THAT(platform.log, ::testing::IsEmpty());
  EXPECT_EQ(app->state(), nullptr);
}

TEST_F(Setup, AMenuThatCannotBeBuiltEndsTheStart) {
  platform.menu_fails = true;
  auto r = run_setup();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no menu");
  // The start stops right after the menu step, so no window is created.
  EXPECT_THAT(platform.log, ElementsAre("transport https://api.example.test", "appearance system", "menu"));
}

TEST_F(Setup, AWindowThatCannotBeBuiltEndsTheStart) {
  // run_setup makes a new Application each pass, so the log and window map are reset by hand;
  // neither failure lets the shortcut be registered.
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
    // Clearing the log leaves only what the event under test causes.
    platform.log.clear();
  }
};

TEST_F(Running, ClosingTheMainWindowHidesItAndTellsTheMiniFocus) {
  // Closing hides the window instead of destroying it, then the mini focus is told.
  platform.watchers.at("main")(WindowEvent::CloseRequested);
  EXPECT_THAT(platform.log, ElementsAre("hide main", "mini check", "focus visibility"));
  EXPECT_TRUE(platform.windows.contains("main"));
}

TEST_F(Running, FocusChangesReachTheMiniFocusAndTheShortcut) {
  // Focus gained advances the mini generation by exactly one; the two events together give these
  // four steps in this order.
  const auto before = app->state()->mini.mini_generation.current();
  platform.watchers.at("main")(WindowEvent::FocusGained);
  EXPECT_EQ(app->state()->mini.mini_generation.current(), before + 1);
  platform.watchers.at("main")(WindowEvent::FocusLost);
  EXPECT_THAT(platform.log, ElementsAre("hide mini", "focus visibility", "resume shortcut", "mini check"));
}

TEST_F(Running, ASystemThemeChangeSendsTheStoredChoiceToEveryWindow) {
  // The emit goes with an empty label, meaning every window, carrying the stored choice as a JSON
  // string.
  app->state()->appearance.set("system");
  platform.watchers.at("main")(WindowEvent::SystemThemeChanged);
  EXPECT_EQ(platform.web.emitted, (std::vector<Emitted>{{"", "quorv:appearance-changed", "\"system\""}}));
}

TEST_F(Running, SettingsFromTheMenuShowsTheMainWindowThenTellsIt) {
  // The window is shown first and then sent the settings event with a null payload.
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
  // Erasing the entry makes the main window look destroyed, so reopening builds it again before
  // showing it.
  platform.windows.erase("main");
  platform.reopen();
  EXPECT_THAT(platform.log, ElementsAre("create main", "show main"));
  EXPECT_TRUE(platform.windows.contains("main"));
}

TEST_F(Running, ADeepLinkGoesToTheSignInAndThePageWithoutRaisingTheWindow) {
  // The address goes to the sign-in feature and to the main page as a JSON array, and no show
  // appears in the log.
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
  ASSERT_TRUE(run_setup());
  platform.log.clear();
  // The disk queue is drained after each value so its write finishes before the next one.
  for (const char* argument : {R"({"value":"dark"})", R"({"value":"sepia"})", R"({"value":"light"})"}) {
    auto responder = std::make_shared<quorv::testing::RecordingResponder>();
    app->dispatcher()->handle({"main", quorv::kMainAddress, "appearance_set", argument}, responder);
    app->state()->disk->drain();
  }
  // The refused value never reaches it.
  EXPECT_THAT(platform.log, ElementsAre("appearance dark", "appearance light"));
}

TEST_F(Setup, EveryCommandReachesItsFeatureThroughTheHostFromTheFirstWindowOn) {
  bool handler_before_windows = true;
  // The hook checks at each window creation that the command handler is already installed.
  platform.on_create = [&] { handler_before_windows = handler_before_windows && platform.web.handler != nullptr; };
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(handler_before_windows);
  ASSERT_TRUE(platform.web.handler);
  // One address per role so every command arrives from the window it expects.
  platform.web.uris = {{"main", quorv::kMainAddress},
                       {"quick-add", "app://localhost/app/quick-add"},
                       {"mini-focus", "app://localhost/app/mini-focus"}};
  for (const auto& spec : quorv::bridge::command_table()) {
    if (spec.name == "appearance_set") continue;  // the application's own, above
    auto responder = std::make_shared<quorv::testing::RecordingResponder>();
    platform.web.handler(
        {spec.role, platform.web.uris[spec.role], spec.name, quorv::testing::valid_argument(spec.value)}, responder);
    // Each command must get exactly one resolved reply whose text is its own name as JSON, which
    // the answering bodies give.
    ASSERT_TRUE(responder->only()) << spec.name;
    EXPECT_TRUE(responder->only()->resolved) << spec.name << ": " << responder->only()->text;
    EXPECT_EQ(responder->only()->text, nlohmann::json(spec.name).dump());
  }
}

// A feature that leaves a command without a body, or gives one a second body, stops the start
// before any window exists.
TEST_F(Setup, ACommandWithoutExactlyOneBodyEndsTheStart) {
  struct Case {
    const char* name;
    std::vector<std::string> dropped;
    std::vector<std::string> extra;
    std::string error;
  };
  // Dropping quick_hide leaves it without a body; extra login or appearance_set bodies clash with
  // the sign-in feature's or the application's own.
  const std::vector<Case> cases = {
      {"dropped", {"quick_hide"}, {}, "command quick_hide has no body"},
      {"twice", {}, {"login"}, "command login has two bodies"},
      {"the appearance's twice", {}, {"appearance_set"}, "command appearance_set has two bodies"},
  };
  for (const auto& c : cases) {
    platform.log.clear();
    features.dropped = c.dropped;
    features.extra = c.extra;
    auto r = run_setup();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    // No window is created and no handler is installed when the body check fails.
    EXPECT_THAT(platform.log, ::testing::Not(::testing::Contains(HasSubstr("create")))) << c.name;
    EXPECT_FALSE(platform.web.handler) << c.name;
  }
}

// With setup never run, menu, focus and open events reach no feature and no dispatcher exists.
TEST(SetupNotRun, EventsReachNoFeature) {
  quorv::testing::TempDir tmp;
  FakePlatform platform;
  platform.data_dir = tmp.path.string();
  FakeFeatures features(platform);
  quorv::Application app(platform, test_config(), features, nullptr);
  for (const char* id : {"quick-add", "mini-focus", "updates"}) quorv::on_menu_event(app, id);
  app.on_main_window_event(WindowEvent::FocusLost);
  quorv::on_open(app, {"quorvanel-desktop://auth?id=x&code=y"});
  EXPECT_THAT(platform.log, ::testing::IsEmpty());
  EXPECT_EQ(app.dispatcher(), nullptr);
}

}  // namespace
