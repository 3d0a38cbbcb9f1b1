/*
 * Tests the controller of the quick-add and mini-focus panels, driving it only through the
 * recording host and the fake desktop. The fixture builds one Panels over state it also holds
 * (quick-add and mini-focus state, the preparing flag, the hand-off lock), so a test can set
 * conditions directly and then check what the panels did. Page loads, focus losses, closes and
 * moves are delivered with windows.send, and time passes only when a test calls fire_timers.
 * Relayed requests reach the main window as emitted events, and an on_emit hook can answer them at
 * once, so an answered request completes before the calling command returns. The threaded tests
 * check that concurrent requests, and the updater's hand-off, start at most one of the competing
 * operations.
 */
#include "panels/panels.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "panel_fakes.hpp"
#include "panels/pending_reply.hpp"
#include "panels/records.hpp"

namespace quorv::panels {
namespace {

using nlohmann::json;
using platform::PanelEvent;
using testing::FakePanelWindows;
using testing::RecordingHost;
using namespace std::chrono_literals;

// A focus snapshot for workspace "w" and task "t", not busy and without a draft; tests vary the
// pass and phase to steer the auto-show and the checks on focus actions.
json focus_snapshot_of(const char* pass, const char* phase = "focus") {
  return {{"workspaceId", "w"}, {"passId", pass}, {"taskId", "t"},
          {"phase", phase},     {"busy", false},  {"hasDraft", false}};
}

// Each test starts with an empty state directory, a "main" URI on the host, a main window that is
// shown but not focused, and a Panels built over the members below.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep each test's directory apart; removing it first clears
    // anything a previous run left there.
    dir = std::filesystem::temp_directory_path() /
          ("quorv-panels-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The panels' page URIs are built from this base (the mini-focus page is expected at its base
    // plus "mini-focus"); erasing this entry is how the relay tests make the main window
    // disappear.
    host.uris["main"] = "app://localhost/app/";
    // Shown but in the background: together with a focus snapshot this is the condition under
    // which the mini-focus panel may show by itself.
    windows.add_main(true, false);
    // Built after the main window exists, since Panels consults the fake desktop from the start.
    panels = make();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The context refers to the fixture's own members, so a Panels rebuilt mid-test sees the same
  // state. The main window's showing is only counted, the init script is "bridge:" plus the role
  // (checked as "bridge:mini-focus"), and state files are recorded in writes rather than written
  // to disk.
  std::unique_ptr<Panels> make() {
    return std::make_unique<Panels>(PanelsContext{
        .quick = quick,
        .mini = mini,
        .preparing = preparing,
        .handoff = handoff,
        .state_dir = dir,
        .title = "Quorvanel",
        .host = host,
        .windows = windows,
        .show_main_window = [this] { ++main_shows; },
        .init_script = [](std::string_view role) { return "bridge:" + std::string(role); },
        .write_state_file = [this](const std::filesystem::path& path,
                                   std::string bytes) { writes.emplace_back(path, std::move(bytes)); },
    });
  }

  // The outcome of a relaying command, when it has one yet.
  using Outcome = std::optional<Result<void>>;
  // The outcome sits in shared storage because the callback may run after this returns; an empty
  // optional means the relay is still waiting, a value means it was answered within the call.
  Outcome submit(const json& value, Panels& on) {
    auto out = std::make_shared<Outcome>();
    on.quick_submit(value, [out](Result<void> r) { *out = std::move(r); });
    return *out;
  }
  // Same as submit, for a mini-focus action; the callback is wrapped so it can outlive this frame.
  Outcome act(const json& value, Panels& on) {
    auto out = std::make_shared<Outcome>();
    on.mini_action(value, [out](Result<void> r) { *out = std::move(r); });
    return *out;
  }

  // The main window in the background with a task in focus: the panel may show by itself.
  void background_focus(const char* pass = "p1") {
    // Turning the main window's focus off and setting a snapshot in the "focus" phase meets the
    // auto-show rule, as the focus_in_background case of SnapshotsDecideTheAutoShow shows.
    windows.find("main")->focused = false;
    mini.focus_snapshot.set(focus_snapshot_of(pass));
  }

  // Shared with Panels through the context: tests set or read these directly, as the updater and
  // the relay would.
  QuickAddState quick;
  MiniFocusState mini;
  // The updater's "preparing an install" flag; while it is set nothing opens and requests are
  // refused as busy.
  std::atomic<bool> preparing{false};
  // Taken by both the updater and the panels' request start, so checking for idle replies and
  // setting the flag happen as one step (see AnInstallAndARequestNeverBothStart).
  std::mutex handoff;
  std::filesystem::path dir;
  RecordingHost host;
  FakePanelWindows windows;
  int main_shows = 0;
  // Every state-file write Panels asks for, as path and bytes, in order.
  std::vector<std::pair<std::filesystem::path, std::string>> writes;
  // Declared last so it is destroyed first: the Panels destructor can still write into writes and
  // use the fakes, which the quitting tests rely on.
  std::unique_ptr<Panels> panels;
};

// ---- Creation and showing of the mini-focus panel ----

TEST_F(PanelsTest, RequestsDuringCreationMergeAndActOnceThePageHasLoaded) {
  // requests lists the open_mini_focus calls made before the page loads; shown and focused are the
  // expected result once it does.
  struct Case {
    const char* name;
    std::vector<bool> requests;  // true: the user's, false: automatic
    bool main_focused_at_load;
    bool shown, focused;
  };
  // Two automatic requests show the panel without the keyboard; any user request in the mix makes
  // the merged request the user's, so the panel is focused; an automatic request is dropped when
  // the main window has the focus at load time, while a user request is not.
  const std::vector<Case> cases = {
      {"two_automatic", {false, false}, false, true, false},
      {"automatic_then_user", {false, true}, false, true, true},
      {"user_then_automatic", {true, false}, false, true, true},
      {"automatic_no_longer_wanted", {false}, true, false, false},
      {"user_even_when_main_focused", {true}, true, true, true},
  };
  for (const auto& c : cases) {
    // Removing the panel and resetting the count makes each case build the panel afresh.
    windows.panels.erase("mini-focus");
    windows.creations = 0;
    background_focus();
    // All requests arrive while the page has not loaded, so they must merge into one build, not
    // one per call.
    for (bool user : c.requests) panels->open_mini_focus(user);
    ASSERT_EQ(windows.creations, 1) << c.name;
    const auto* panel = windows.find("mini-focus");
    EXPECT_FALSE(panel->shown) << c.name << ": hidden until the page has loaded";
    // The main window's focus is set only now: it is read when the page loads, not when the
    // request was made.
    windows.find("main")->focused = c.main_focused_at_load;
    windows.send("mini-focus", PanelEvent::PageLoaded);
    EXPECT_EQ(panel->shown, c.shown) << c.name;
    EXPECT_EQ(panel->focused, c.focused) << c.name;
    // Acting on the request consumes it, which is why the reload below does nothing.
    EXPECT_EQ(mini.open_request.get(), OpenRequest::None) << c.name;
    // A second load (a reload) has no request left to act on.
    windows.find("mini-focus")->shown = false;
    windows.send("mini-focus", PanelEvent::PageLoaded);
    EXPECT_FALSE(panel->shown) << c.name;
  }
}

// A refused build is reported on stderr as "mini focus: " plus the error, and the request is
// dropped so nothing waits for a page that will never load. The fake counts the refused build, so
// two creations mean the second open really tried again.
TEST_F(PanelsTest, AFailedCreationIsForgottenSoTheNextOpenRetries) {
  windows.refuse_creation = "no display";
  ::testing::internal::CaptureStderr();
  panels->open_mini_focus(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mini focus: no display\n");
  EXPECT_EQ(mini.open_request.get(), OpenRequest::None);
  windows.refuse_creation.reset();
  panels->open_mini_focus(true);
  EXPECT_EQ(windows.creations, 2);
  EXPECT_TRUE(windows.exists("mini-focus"));
}

// A saved file is used whole or not at all: in the narrow case its x and y are dropped along with
// the 279.5 width, which is below the 280 minimum the limits test expects. The saved height 999 is
// ignored, the height is always 190 here. Defaults are in logical units: at scale 2 a 3840-wide
// area with top 40 gives 1920 - 344 = 1576 and 20 + 24 = 44; an area offset to x 1920 gives 3200 -
// 344. With no pointer screen and an unreadable file the position is 1096, 24.
TEST_F(PanelsTest, MiniFocusPlacementIsSavedOrDefaultNeverMixed) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<platform::WorkArea> area;
    std::pair<double, double> position;
    int width;
  };
  const std::vector<Case> cases = {
      {"saved",
       R"({"x":40.5,"y":60,"width":300,"height":999})",
       platform::WorkArea{0, 0, 1920, 1080, 1},
       {40.5, 60},
       300},
      {"narrow_saved_width",
       R"({"x":40,"y":60,"width":279.5})",
       platform::WorkArea{0, 0, 1920, 1080, 1},
       {1576, 24},
       320},
      {"no_file_hidpi", std::nullopt, platform::WorkArea{0, 40, 3840, 2160, 2}, {1920 - 344, 20 + 24}, 320},
      {"offset_screen", std::nullopt, platform::WorkArea{1920, 0, 1280, 1024, 1}, {3200 - 344, 24}, 320},
      {"no_pointer_screen", "garbage", std::nullopt, {1096, 24}, 320},
  };
  for (const auto& c : cases) {
    windows.panels.erase("mini-focus");
    // Cleared so that this open is a fresh user request and not merged into the previous case's.
    mini.open_request.set(OpenRequest::None);
    // Each case starts with no file; only cases that give text write one.
    std::filesystem::remove(dir / "mini-focus.json");
    if (c.file) std::ofstream(dir / "mini-focus.json") << *c.file;
    windows.area = c.area;
    panels->open_mini_focus(true);
    const auto& spec = windows.find("mini-focus")->spec;
    ASSERT_TRUE(spec.position) << c.name;
    EXPECT_EQ(*spec.position, c.position) << c.name;
    EXPECT_EQ(spec.content.width, c.width) << c.name;
    EXPECT_EQ(spec.content.height, 190) << c.name;
    EXPECT_EQ(spec.uri, "app://localhost/app/mini-focus");
    EXPECT_EQ(spec.init_script, "bridge:mini-focus");
    EXPECT_TRUE(spec.resizable);
  }
}

TEST_F(PanelsTest, DraggingTheMiniFocusPanelSavesItsLastFrameOnceTheDragSettles) {
  panels->open_mini_focus(true);
  // Drains the timers queued by opening, so the later check sees the save delay last.
  windows.fire_timers();
  // Each step moves the frame 10 physical pixels right at scale 2, with a 640 by 380 size, and
  // reports the move.
  auto drag = [&](int from_x, int steps) {
    for (int i = 0; i < steps; ++i) {
      windows.find("mini-focus")->frame = {static_cast<double>(from_x + 10 * i), 100, 640, 380, 640, 380, 2};
      windows.send("mini-focus", PanelEvent::MovedOrResized);
    }
  };
  drag(200, 30);
  // Moves only restart the wait; the save happens when the delay passes without another move.
  EXPECT_TRUE(writes.empty()) << "nothing is written while the drag goes on";
  ASSERT_FALSE(windows.timers.empty());
  EXPECT_EQ(windows.timers.back().first, kGeometrySaveDelay);
  windows.fire_timers();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, dir / "mini-focus.json");
  // The last of 30 steps from 200 is at x 490, so at scale 2 the saved frame is 245, 50 with 640
  // by 380 stored as 320 by 190.
  EXPECT_EQ(json::parse(writes[0].second), (json{{"x", 245.0}, {"y", 50.0}, {"width", 320.0}, {"height", 190.0}}));
  windows.fire_timers();
  // The timers were emptied by the previous fire, and the settled frame leaves nothing pending.
  EXPECT_EQ(writes.size(), 1u) << "a settled frame is not written again";

  // A second drag, then quitting before it settles: the last frame is still saved, once.
  drag(0, 5);
  // Destroying Panels flushes the unsaved frame: the fifth step from 0 is at x 40, saved as 20 at
  // scale 2.
  panels.reset();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(json::parse(writes[1].second)["x"], 20.0);
  // The loop has ended with the application, so the drag's timer never fires.
  windows.timers.clear();
}

// With no move there is no pending frame, so destruction has nothing to flush.
TEST_F(PanelsTest, QuittingWithoutAMoveWritesNothing) {
  panels->open_mini_focus(true);
  panels.reset();
  EXPECT_TRUE(writes.empty());
}

// A frame of 600, 300 with a 700 wide content at scale 2 becomes position 300, 150 and width 350
// for the rebuilt panel, although the save timer has not yet run.
TEST_F(PanelsTest, AReopenedMiniFocusPanelTakesTheFrameStillOnItsWayToDisk) {
  panels->open_mini_focus(true);
  windows.find("mini-focus")->frame = {600, 300, 700, 380, 700, 380, 2};
  windows.send("mini-focus", PanelEvent::MovedOrResized);
  // Rebuilt before the save ran: the file is not there yet, the frame comes from memory.
  windows.panels.erase("mini-focus");
  // Cleared so the reopen is a new user request rather than a merge into the first one.
  mini.open_request.set(OpenRequest::None);
  panels->open_mini_focus(true);
  const auto& spec = windows.find("mini-focus")->spec;
  ASSERT_TRUE(spec.position);
  EXPECT_EQ(*spec.position, (std::pair<double, double>{300, 150}));
  EXPECT_EQ(spec.content.width, 350);
}

// A close request never destroys a panel, it only hides it, so a later show reuses the window.
TEST_F(PanelsTest, ClosingAPanelHidesItAndForTheMiniFocusPanelCountsAsTheUsersHide) {
  panels->show_quick_add();
  windows.send("quick-add", PanelEvent::CloseRequested);
  EXPECT_TRUE(windows.exists("quick-add"));
  EXPECT_FALSE(windows.is_shown("quick-add"));
  panels->show_quick_add();
  // A focus loss on quick-add hides it only once the check timer has run and the panel is still
  // unfocused.
  windows.find("quick-add")->focused = false;
  windows.send("quick-add", PanelEvent::FocusLost);
  windows.fire_timers();
  EXPECT_FALSE(windows.is_shown("quick-add"));

  panels->open_mini_focus(true);
  windows.send("mini-focus", PanelEvent::PageLoaded);
  windows.send("mini-focus", PanelEvent::FocusLost);
  EXPECT_TRUE(windows.is_shown("mini-focus")) << "the mini-focus panel stays up without focus";
  windows.send("mini-focus", PanelEvent::CloseRequested);
  EXPECT_TRUE(windows.exists("mini-focus"));
  EXPECT_FALSE(windows.is_shown("mini-focus"));
  // Closing the mini-focus panel is treated like the user's hide: it sets the suppression that
  // keeps it from showing by itself again for the pass.
  EXPECT_TRUE(mini.mini_suppressed.load());
  // The visibility event tells the pages which windows are shown; the mini flag is now false.
  EXPECT_EQ(host.events("quorv:focus-visibility").back().payload, R"({"main":true,"mini":false,"suspended":false})");
}

TEST_F(PanelsTest, QuickAddIsCentredOnThePointersWorkAreaAndFocused) {
  windows.area = platform::WorkArea{100, 50, 1920, 1080, 1};
  panels->show_quick_add();
  auto* panel = windows.find("quick-add");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->spec.content.width, 560);
  EXPECT_FALSE(panel->spec.resizable);
  // Centred on the pointer's work area from its origin: 100 + (1920 - 560) / 2 = 780 and 50 +
  // (1080 - 160) / 2 = 510.
  EXPECT_EQ(panel->moved_to, std::make_pair(100 + (1920 - 560) / 2, 50 + (1080 - 160) / 2));
  EXPECT_TRUE(panel->focused);
  EXPECT_EQ(host.events("quorv:quick-show").size(), 1u);
  // An odd remainder is truncated; without a pointer screen the panel keeps its place.
  panel->frame.outer_width = 561;
  panels->show_quick_add();
  // The centring uses the outer width: (1920 - 561) / 2 = 679.5 truncates to 679, so x is 779.
  EXPECT_EQ(panel->moved_to->first, 100 + (1920 - 561) / 2);
  windows.area.reset();
  panel->moved_to.reset();
  panels->show_quick_add();
  EXPECT_FALSE(panel->moved_to);
  // Each of the three shows announces itself to the page, whether or not it moved the panel.
  EXPECT_EQ(host.events("quorv:quick-show").size(), 3u);
}

// The quick-add window is built without its page; the page loads either when it is first shown or
// after a delay once a well-formed context shows that the main window is up.
TEST_F(PanelsTest, TheQuickAddPageLoadsAfterTheFirstContextOrAtTheFirstShow) {
  const json context = {{"workspaceId", "A"}, {"name", "On this device"}, {"configured", true}, {"timezone", "UTC"}};
  struct Case {
    const char* name;
    bool show_first;
  };
  for (const auto& c : {Case{"context_first", false}, Case{"show_first", true}}) {
    // A new Panels per case, with the old panel and timers gone, so the "first context" is first
    // again.
    windows.panels.erase(kQuickAdd);
    windows.timers.clear();
    panels = make();
    ASSERT_TRUE(panels->create_quick_add_window());
    const auto* panel = windows.find(kQuickAdd);
    EXPECT_EQ(panel->page_loads, 0) << c.name << ": created without its page";
    if (c.show_first) {
      panels->show_quick_add();
      // Showing needs the page now, so it loads at once rather than after the delay.
      EXPECT_EQ(panel->page_loads, 1) << c.name;
    }
    // A malformed or empty context is no sign that the main window is up.
    ASSERT_TRUE(panels->capture_context(json{{"workspaceId", "B"}}));
    ASSERT_TRUE(panels->capture_context(nullptr));
    EXPECT_TRUE(windows.timers.empty()) << c.name;
    // A second identical context queues nothing more: the delayed load is queued once per Panels.
    ASSERT_TRUE(panels->capture_context(context));
    ASSERT_TRUE(panels->capture_context(context));
    ASSERT_EQ(windows.timers.size(), 1u) << c.name << ": queued once";
    EXPECT_EQ(windows.timers[0].first, kQuickAddLoadDelay);
    EXPECT_EQ(panel->page_loads, c.show_first ? 1 : 0) << c.name << ": not before the delay";
    windows.fire_timers();
    // The fake counts at most one load, so in the show_first case this checks only that the
    // delayed load changes nothing.
    EXPECT_EQ(panel->page_loads, 1) << c.name;
  }
}

TEST_F(PanelsTest, TheShortcutPutsAShownPanelAwayAndBringsItBack) {
  ASSERT_TRUE(panels->create_quick_add_window());
  // The argument is passed through to focus_panel as the event time.
  panels->toggle_quick_add(77);
  EXPECT_TRUE(windows.find(kQuickAdd)->focused);
  EXPECT_EQ(windows.last_focus_time, 77u) << "presented with the key event's time";
  // The press takes the keyboard before it arrives: the focus loss it causes is not the user's.
  windows.find(kQuickAdd)->focused = false;
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  // The loss arrived first, yet the shortcut still finds the panel shown and puts it away instead
  // of showing it again.
  panels->toggle_quick_add(78);
  EXPECT_FALSE(windows.is_shown(kQuickAdd));
  // The pending focus-loss check runs after the panel is already hidden and changes nothing.
  windows.fire_timers();
  panels->toggle_quick_add(79);
  EXPECT_TRUE(windows.find(kQuickAdd)->focused);
}

// Put away by the shortcut and brought back before the hide's focus loss is decided, on a machine
// where the window manager has not yet given the new showing the keyboard: the loss belonged to the
// showing that ended, and the panel stays.
TEST_F(PanelsTest, AShowingIsNotPutAwayForTheFocusLossOfTheOneBefore) {
  ASSERT_TRUE(panels->create_quick_add_window());
  // Shown, then put away; the focus loss sent next is the one caused by that hide.
  panels->toggle_quick_add(1);
  panels->toggle_quick_add(2);
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  // Brought back before the old loss's check runs; the fake focus flag is then cleared to stand
  // for a window manager that has not yet handed over the keyboard.
  panels->toggle_quick_add(3);
  windows.find(kQuickAdd)->focused = false;  // the focus is on its way
  // The check belongs to the ended showing, so it must not hide this one even though the panel is
  // unfocused.
  windows.fire_timers();
  EXPECT_TRUE(windows.is_shown(kQuickAdd));
  // Its own loss still puts it away.
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  windows.fire_timers();
  EXPECT_FALSE(windows.is_shown(kQuickAdd));
}

TEST_F(PanelsTest, QuickAddHidesWhenItStaysWithoutTheFocus) {
  ASSERT_TRUE(panels->create_quick_add_window());
  panels->show_quick_add();
  // Drops the timers from showing so the count below is of the focus check alone.
  windows.timers.clear();
  // Lost and given back at once (a mapping under the pointer): it stays.
  windows.find(kQuickAdd)->focused = false;
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  // Focus is back before the check runs, and the check reads the current focus, so the panel
  // stays.
  windows.find(kQuickAdd)->focused = true;
  ASSERT_EQ(windows.timers.size(), 1u);
  EXPECT_EQ(windows.timers[0].first, kFocusLossCheck);
  windows.fire_timers();
  EXPECT_TRUE(windows.is_shown(kQuickAdd));
  // A click into another window: it goes, and only the last of two losses decides.
  windows.find(kQuickAdd)->focused = false;
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  windows.send(kQuickAdd, PanelEvent::FocusLost);
  windows.fire_timers();
  EXPECT_FALSE(windows.is_shown(kQuickAdd));
}

TEST_F(PanelsTest, NothingOpensWhileAnUpdateIsPrepared) {
  // While an install is being prepared, neither panel is created and no show event is sent.
  preparing = true;
  panels->show_quick_add();
  panels->open_mini_focus(true);
  EXPECT_EQ(windows.creations, 0);
  EXPECT_TRUE(host.events("quorv:quick-show").empty());
}

TEST_F(PanelsTest, HeightsAreFittedInLogicalUnits) {
  panels->show_quick_add();
  auto* panel = windows.find("quick-add");
  panel->frame.scale = 2;
  panel->frame.width = 1120;
  panel->frame.height = 320;
  // Fractional heights round up: 300.2 and 300.9 both become 301 logical units, 602 at scale 2,
  // while the 560-unit width (1120 at scale 2) is kept.
  panels->fit_window_height("quick-add", 300.2, 160, 480);
  EXPECT_EQ(panel->frame.height, 602);
  EXPECT_EQ(panel->frame.width, 1120);
  panels->fit_window_height("quick-add", 300.9, 160, 480);  // rounds to the current height
  EXPECT_EQ(panel->frame.height, 602);
  // Fitting a panel that does not exist does nothing and does not create it.
  panels->fit_window_height("mini-focus", 300, 100, 420);  // no such panel: nothing
  EXPECT_FALSE(windows.exists("mini-focus"));
}

// What the window manager is told: the quick-add panel cannot be resized, so its limits follow
// every fitted height; the mini-focus panel keeps its own limits whatever its size.
TEST_F(PanelsTest, TheQuickAddPanelIsHeldAtEachFittedSizeAndTheMiniFocusPanelKeepsItsLimits) {
  panels->show_quick_add();
  panels->open_mini_focus(true);
  // Copies of the built specs; these names shadow the fixture's state members inside this test.
  const platform::PanelSpec quick = windows.find("quick-add")->spec;
  const platform::PanelSpec mini = windows.find("mini-focus")->spec;
  EXPECT_EQ(quick.content.width, 560);
  EXPECT_EQ(quick.content.height, 160);
  struct Case {
    const platform::PanelSpec& spec;
    platform::PanelSize size, minimum, maximum;
  };
  // Quick-add's limits equal the size passed in (160, 301, 480 high); mini-focus keeps 280 by 100
  // to 600 by 420 at any size.
  const std::vector<Case> cases = {
      {quick, {560, 160}, {560, 160}, {560, 160}}, {quick, {560, 301}, {560, 301}, {560, 301}},
      {quick, {560, 480}, {560, 480}, {560, 480}}, {mini, {320, 190}, {280, 100}, {600, 420}},
      {mini, {600, 100}, {280, 100}, {600, 420}},
  };
  for (const auto& c : cases) {
    const auto limits = platform::size_limits(c.spec, c.size);
    const std::string label = c.spec.label + " at " + std::to_string(c.size.height);
    ASSERT_TRUE(limits.minimum && limits.maximum) << label;
    EXPECT_EQ(std::pair(limits.minimum->width, limits.minimum->height), std::pair(c.minimum.width, c.minimum.height))
        << label;
    EXPECT_EQ(std::pair(limits.maximum->width, limits.maximum->height), std::pair(c.maximum.width, c.maximum.height))
        << label;
  }
}

// ---- The auto-show rule ----

TEST_F(PanelsTest, OnlyTheLastCheckOfABurstActs) {
  // An automatic open without the condition builds the panel but leaves it hidden after its page
  // loads.
  panels->open_mini_focus(false);  // no condition yet: created, stays hidden
  windows.send("mini-focus", PanelEvent::PageLoaded);
  ASSERT_FALSE(windows.is_shown("mini-focus"));
  background_focus();
  panels->schedule_mini_focus_check();
  // Hiding moves the check generation on, so the check already queued finds itself stale and does
  // nothing.
  panels->hide_mini_focus(false);  // moves the generation on
  windows.fire_timers();
  EXPECT_FALSE(windows.is_shown("mini-focus"));
  panels->schedule_mini_focus_check();
  // A fresh check, after a 120 ms delay, meets the condition and shows the panel.
  ASSERT_EQ(windows.timers.back().first, 120ms);
  windows.fire_timers();
  EXPECT_TRUE(windows.is_shown("mini-focus"));
  // An automatic show never takes the keyboard from whatever window has it.
  EXPECT_FALSE(windows.find("mini-focus")->focused);
}

TEST_F(PanelsTest, SnapshotsDecideTheAutoShow) {
  struct Case {
    const char* name;
    json snapshot;
    bool main_focused;
    bool main_exists;
    bool shown;
  };
  json no_task = focus_snapshot_of("p1");
  no_task["taskId"] = nullptr;
  // Only the "focus" and "crossed" phases with a task, while the main window exists and is in the
  // background, lead to a show; "choosing", a null task, a null snapshot, a focused or a missing
  // main window do not.
  const std::vector<Case> cases = {
      {"focus_in_background", focus_snapshot_of("p1"), false, true, true},
      {"crossed_in_background", focus_snapshot_of("p1", "crossed"), false, true, true},
      {"choosing", focus_snapshot_of("p1", "choosing"), false, true, false},
      {"main_focused", focus_snapshot_of("p1"), true, true, false},
      {"main_missing", focus_snapshot_of("p1"), false, false, false},
      {"no_task", no_task, false, true, false},
      {"null", nullptr, false, true, false},
  };
  for (const auto& c : cases) {
    // Every window goes, the main one included, so the main_missing case can leave it out.
    windows.panels.clear();
    mini.open_request.set(OpenRequest::None);
    if (c.main_exists) windows.add_main(true, c.main_focused);
    ASSERT_TRUE(panels->focus_snapshot(c.snapshot));
    windows.fire_timers();
    // A show waits for the page, so a built panel is given its load before checking.
    if (windows.exists("mini-focus")) windows.send("mini-focus", PanelEvent::PageLoaded);
    EXPECT_EQ(windows.is_shown("mini-focus"), c.shown) << c.name;
    // Whatever the decision, the snapshot is forwarded to the mini-focus page unchanged and kept
    // as the current one.
    EXPECT_EQ(host.events("quorv:mini-snapshot").back().payload, c.snapshot.dump()) << c.name;
    EXPECT_EQ(panels->mini_snapshot(), c.snapshot) << c.name;
  }
}

// The user's hide suppresses auto-show for the current pass id only: the same pass stays hidden
// even after it reaches "crossed", a new pass shows again, and a null snapshot ends the pass and
// clears the suppression.
TEST_F(PanelsTest, TheUsersHideHoldsForThePassOnly) {
  panels->open_mini_focus(true);
  windows.send("mini-focus", PanelEvent::PageLoaded);
  background_focus("p1");
  ASSERT_TRUE(panels->mini_hide());
  EXPECT_TRUE(mini.mini_suppressed.load());
  auto show_after = [&](const json& snapshot) {
    (void)panels->focus_snapshot(snapshot);
    windows.fire_timers();
    return windows.is_shown("mini-focus");
  };
  EXPECT_FALSE(show_after(focus_snapshot_of("p1")));
  EXPECT_FALSE(show_after(focus_snapshot_of("p1", "crossed"))) << "same pass, now crossed";
  EXPECT_TRUE(show_after(focus_snapshot_of("p2"))) << "a new pass";
  ASSERT_TRUE(panels->mini_hide());
  EXPECT_FALSE(show_after(nullptr));
  EXPECT_FALSE(mini.mini_suppressed.load()) << "the pass ended";
  EXPECT_TRUE(show_after(focus_snapshot_of("p2")));
  // The user's own open clears it too.
  ASSERT_TRUE(panels->mini_hide());
  // A user open clears the suppression and shows the panel with the keyboard.
  panels->open_mini_focus(true);
  EXPECT_FALSE(mini.mini_suppressed.load());
  EXPECT_TRUE(windows.find("mini-focus")->focused);
}

TEST_F(PanelsTest, OpeningFocusFromThePanelHandsOverToTheMainWindowOnce) {
  panels->open_mini_focus(true);
  windows.send("mini-focus", PanelEvent::PageLoaded);
  // Handing over shows the main window and hides the panel without setting the suppression that
  // the user's hide sets.
  ASSERT_TRUE(panels->mini_main());
  EXPECT_EQ(main_shows, 1);
  EXPECT_FALSE(windows.is_shown("mini-focus"));
  EXPECT_FALSE(mini.mini_suppressed.load());
  // The open-focus event is held until a non-null snapshot arrives, and is then sent once, not
  // again for the next snapshot.
  EXPECT_TRUE(host.events("quorv:open-focus").empty()) << "no snapshot yet";
  (void)panels->focus_snapshot(nullptr);
  EXPECT_TRUE(host.events("quorv:open-focus").empty()) << "a null snapshot does not settle it";
  (void)panels->focus_snapshot(focus_snapshot_of("p1"));
  (void)panels->focus_snapshot(focus_snapshot_of("p1", "crossed"));
  EXPECT_EQ(host.events("quorv:open-focus").size(), 1u);
  // With a snapshot already known, a second hand-over sends the event at once; later snapshots add
  // nothing.
  ASSERT_TRUE(panels->mini_main());
  EXPECT_EQ(host.events("quorv:open-focus").size(), 2u) << "with a snapshot it goes at once";
  (void)panels->focus_snapshot(focus_snapshot_of("p1"));
  EXPECT_EQ(host.events("quorv:open-focus").size(), 2u);
}

// ---- Relays ----

TEST_F(PanelsTest, CaptureContextIsKeptOnlyWhenWellFormed) {
  const json context = {{"workspaceId", "A"}, {"name", "On this device"}, {"configured", true}, {"timezone", "UTC"}};
  ASSERT_TRUE(panels->capture_context(context));
  // A context is kept and sent to the quick-add page only if it has the expected fields; one
  // without "configured" is dropped, while null is accepted and clears it.
  EXPECT_EQ(panels->quick_context(), context);
  ASSERT_TRUE(panels->capture_context(json{{"workspaceId", "B"}, {"name", "x"}}));
  EXPECT_EQ(panels->quick_context(), context) << "a context without configured is ignored";
  ASSERT_TRUE(panels->capture_context(nullptr));
  EXPECT_EQ(panels->quick_context(), nullptr);
  const auto sent = host.events("quorv:quick-context");
  // Two events: the good context and the null; the malformed one was not sent.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].label, "quick-add");
  EXPECT_EQ(json::parse(sent[0].payload), context);
  EXPECT_EQ(sent[1].payload, "null");
}

TEST_F(PanelsTest, SubmissionsAreCheckedThenRelayedAndAnswered) {
  const json context = {{"workspaceId", "A"}, {"name", "n"}, {"configured", true}};
  const json submission = {{"workspaceId", "A"}, {"title", "  Call Ana "}, {"note", nullptr}};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> answer_error;  // the main window's answer
    std::string expected;                     // empty: success
    bool relayed;
  };
  // Only a submission whose context matches the workspace, is configured and has a main window is
  // relayed; the others fail with kWorkspaceChanged. Preparing an install or a reply already
  // pending fails with kCaptureBusy. The main window's own error comes back as given.
  const std::vector<Case> cases = {
      {"confirmed", [] {}, std::nullopt, "", true},
      {"refused_by_main", [] {}, std::string("Could not save this task."), "Could not save this task.", true},
      {"other_workspace",
       [&] {
         (void)panels->capture_context(json{{"workspaceId", "B"}, {"name", "n"}, {"configured", true}});
       },
       std::nullopt, kWorkspaceChanged, false},
      {"not_configured",
       [&] {
         (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", false}});
       },
       std::nullopt, kWorkspaceChanged, false},
      {"no_context", [&] { (void)panels->capture_context(nullptr); }, std::nullopt, kWorkspaceChanged, false},
      {"main_gone", [&] { host.uris.erase("main"); }, std::nullopt, kWorkspaceChanged, false},
      {"preparing", [&] { preparing = true; }, std::nullopt, kCaptureBusy, false},
      {"waiting", [&] { (void)begin_pending_reply(panels->capture_request()); }, std::nullopt, kCaptureBusy, false},
  };
  for (const auto& c : cases) {
    (void)panels->capture_context(context);
    host.uris["main"] = "app://localhost/app/";
    preparing = false;
    panels->capture_request().set(std::nullopt);
    c.arrange();
    std::vector<json> relayed;
    // Plays the main window: it answers each relayed capture at once with the case's error, or
    // success when there is none, quoting the relayed id.
    host.on_emit = [&](const testing::Emitted& e) {
      if (e.event != "quorv:capture") return;
      relayed.push_back(json::parse(e.payload));
      panels->capture_result(bridge::ResultMessage{relayed.back().at("id").get<std::string>(), c.answer_error});
    };
    auto answered = submit(submission, *panels);
    // With the synchronous answer every case must have completed within the call.
    ASSERT_TRUE(answered) << c.name;
    auto outcome = *answered;
    host.on_emit = nullptr;
    if (c.expected.empty()) {
      EXPECT_TRUE(outcome) << c.name << ": " << outcome.error();
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error(), c.expected) << c.name;
    }
    ASSERT_EQ(relayed.size(), c.relayed ? 1u : 0u) << c.name;
    if (c.relayed) {
      // The relayed copy is cleaned: the title trimmed of its spaces and the null note left out,
      // with a 36-character id added.
      EXPECT_EQ(relayed[0].at("title"), "Call Ana");
      EXPECT_FALSE(relayed[0].contains("note"));
      EXPECT_EQ(relayed[0].at("id").get<std::string>().size(), 36u);
      // After the answer the reply slot is free again for the next submission.
      EXPECT_FALSE(pending_reply_busy(panels->capture_request())) << c.name;
    }
  }
  // The cleaning comes first: a bad title is refused even with no context at all.
  (void)panels->capture_context(nullptr);
  // An empty title fails with the length message before the context is even looked at.
  EXPECT_EQ(submit(json{{"workspaceId", "A"}, {"title", ""}}, *panels)->error(),
            "Enter a task of up to 500 characters.");
}

TEST_F(PanelsTest, AnUnansweredRelayEndsWithTheFallbackAndFreesThePanel) {
  (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}});
  windows.timers.clear();  // the quick-add page's load, queued by the first context
  auto captured = std::make_shared<Outcome>();
  panels->quick_submit(json{{"workspaceId", "A"}, {"title", "t"}},
                       [captured](const Result<void>& r) { *captured = r; });
  EXPECT_FALSE(*captured) << "still waiting for the main window";
  ASSERT_EQ(windows.timers.size(), 1u);
  // Each relay starts a 15-second time-out when it is sent.
  EXPECT_EQ(windows.timers[0].first, std::chrono::milliseconds(std::chrono::seconds(15)));

  // While the capture waits, a focus action is relayed too, and waits.
  mini.focus_snapshot.set(focus_snapshot_of("p1"));
  auto acted = std::make_shared<Outcome>();
  panels->mini_action(json{{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "pause"}},
                      [acted](const Result<void>& r) { *acted = r; });
  EXPECT_FALSE(*acted);
  EXPECT_FALSE(panels->replies_idle());

  // One firing runs every queued time-out, so both relays end with their fallback errors and both
  // slots are free.
  windows.fire_timers();
  ASSERT_TRUE(*captured);
  EXPECT_EQ((*captured)->error(), kCaptureFallback);
  ASSERT_TRUE(*acted);
  EXPECT_EQ((*acted)->error(), kFocusFallback);
  EXPECT_TRUE(panels->replies_idle());

  // A late answer is dropped and the next request goes through.
  const auto late = json::parse(host.events("quorv:capture").back().payload).at("id").get<std::string>();
  // The late answer's id no longer matches a waiting request, so it completes nothing.
  panels->capture_result(bridge::ResultMessage{late, std::nullopt});
  host.on_emit = [&](const testing::Emitted& e) {
    if (e.event == "quorv:capture") {
      panels->capture_result(bridge::ResultMessage{json::parse(e.payload).at("id").get<std::string>(), std::nullopt});
    }
  };
  auto next = submit(json{{"workspaceId", "A"}, {"title", "again"}}, *panels);
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
  // Its time-out, when it comes, finds nothing left to do.
  windows.fire_timers();
  EXPECT_TRUE(panels->replies_idle());
}

TEST_F(PanelsTest, AnAnswerRacingTheTimeOutIsTakenWhenItCameFirst) {
  (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}});
  auto captured = std::make_shared<Outcome>();
  panels->quick_submit(json{{"workspaceId", "A"}, {"title", "t"}},
                       [captured](const Result<void>& r) { *captured = r; });
  const auto id = json::parse(host.events("quorv:capture").back().payload).at("id").get<std::string>();
  // The first answer completes the request; the second, and the time-out fired later, find nothing
  // waiting and cannot overwrite the error.
  panels->capture_result(bridge::ResultMessage{id, std::string("Could not save this task.")});
  panels->capture_result(bridge::ResultMessage{id, std::nullopt});  // a second answer: ignored
  windows.fire_timers();
  ASSERT_TRUE(*captured);
  EXPECT_EQ((*captured)->error(), "Could not save this task.");
}

TEST_F(PanelsTest, FocusActionsAreCheckedThenRelayed) {
  const json pause = {{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "pause"}};
  json advance = {
      {"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "advance"}, {"continueLater", true}};
  struct Case {
    const char* name;
    json action;
    std::optional<json> snapshot;
    std::function<void()> arrange;
    std::string expected;
  };
  json busy = focus_snapshot_of("p1");
  busy["busy"] = true;
  json crossed_with_draft = focus_snapshot_of("p1", "crossed");
  crossed_with_draft["hasDraft"] = true;
  // An "advance" is only taken in the "crossed" phase and is refused with kFinishFollowUps when
  // the snapshot has a draft; a different pass or no snapshot gives kFocusChanged; a busy
  // snapshot, a pending reply or an install in preparation give kFocusBusy; a missing main window
  // gives kReconnect; and kind "next" is invalid.
  const std::vector<Case> cases = {
      {"pause", pause, focus_snapshot_of("p1"), [] {}, ""},
      {"advance", advance, focus_snapshot_of("p1", "crossed"), [] {}, ""},
      {"advance_while_in_focus", advance, focus_snapshot_of("p1"), [] {}, kFocusChanged},
      {"other_pass", pause, focus_snapshot_of("p2"), [] {}, kFocusChanged},
      {"no_snapshot", pause, std::nullopt, [] {}, kFocusChanged},
      {"drafts", advance, crossed_with_draft, [] {}, kFinishFollowUps},
      {"main_saving", pause, busy, [] {}, kFocusBusy},
      {"waiting", pause, focus_snapshot_of("p1"), [&] { (void)begin_pending_reply(panels->focus_request()); },
       kFocusBusy},
      {"preparing", pause, focus_snapshot_of("p1"), [&] { preparing = true; }, kFocusBusy},
      {"main_gone", pause, focus_snapshot_of("p1"), [&] { host.uris.erase("main"); }, kReconnect},
      {"next_is_refused", json{{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "next"}},
       focus_snapshot_of("p1"), [] {}, kInvalidFocusAction},
  };
  for (const auto& c : cases) {
    host.uris["main"] = "app://localhost/app/";
    preparing = false;
    panels->focus_request().set(std::nullopt);
    // The snapshot is set straight into the shared state, not through focus_snapshot, so no
    // auto-show check runs.
    mini.focus_snapshot.set(c.snapshot);
    c.arrange();
    std::vector<json> relayed;
    host.on_emit = [&](const testing::Emitted& e) {
      if (e.event != "quorv:focus-action") return;
      relayed.push_back(json::parse(e.payload));
      panels->focus_result(bridge::ResultMessage{relayed.back().at("id").get<std::string>(), std::nullopt});
    };
    auto answered = act(c.action, *panels);
    ASSERT_TRUE(answered) << c.name;
    auto outcome = *answered;
    host.on_emit = nullptr;
    if (c.expected.empty()) {
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
      ASSERT_EQ(relayed.size(), 1u) << c.name;
      json sent = relayed[0];
      // The relayed payload is the action as given plus the added id.
      sent.erase("id");
      EXPECT_EQ(sent, c.action) << c.name;
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error(), c.expected) << c.name;
      EXPECT_TRUE(relayed.empty()) << c.name;
    }
  }
}

TEST_F(PanelsTest, AQuickAddRequestDoesNotHoldBackAMiniFocusAction) {
  // Holds the capture slot directly, standing for a quick-add request still waiting for its
  // answer.
  auto [id, receiver] = begin_pending_reply(panels->capture_request());
  mini.focus_snapshot.set(focus_snapshot_of("p1"));
  host.on_emit = [&](const testing::Emitted& e) {
    if (e.event == "quorv:focus-action") {
      panels->focus_result(bridge::ResultMessage{json::parse(e.payload).at("id").get<std::string>(), std::nullopt});
    }
  };
  auto acted = act(json{{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "cross"}}, *panels);
  ASSERT_TRUE(acted);
  EXPECT_TRUE(*acted);
  // The two slots are tracked apart: the focus action completed, but the capture still counts as
  // pending.
  EXPECT_FALSE(panels->replies_idle()) << "the quick-add request still waits";
  panels->capture_result(bridge::ResultMessage{id, std::nullopt});
  EXPECT_TRUE(panels->replies_idle());
}

TEST_F(PanelsTest, ConcurrentSubmissionsRelayOnceAndRefuseTheRest) {
  (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}});
  // Each round releases six submitters together with the go flag; exactly one must claim the slot
  // and relay, the other five must be refused with kCaptureBusy.
  constexpr int kRounds = 200;
  constexpr int kSubmitters = 6;
  for (int round = 0; round < kRounds; ++round) {
    // The relayed capture is never answered, so the slot is freed by hand before the next round.
    panels->capture_request().set(std::nullopt);
    std::atomic<int> relayed{0};
    std::atomic<int> busy{0};
    // The hook only counts: it is called from the submitting threads, hence the atomic counters.
    host.on_emit = [&](const testing::Emitted& e) {
      if (e.event == "quorv:capture") ++relayed;
    };
    std::atomic<bool> go{false};
    std::vector<std::thread> submitters;
    submitters.reserve(kSubmitters);
    for (int i = 0; i < kSubmitters; ++i) {
      submitters.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        panels->quick_submit(json{{"workspaceId", "A"}, {"title", "Milk"}}, [&](Result<void> r) {
          if (!r && r.error() == kCaptureBusy) ++busy;
        });
      });
    }
    go = true;
    for (auto& t : submitters) t.join();
    host.on_emit = nullptr;
    ASSERT_EQ(relayed.load(), 1) << "round " << round;
    ASSERT_EQ(busy.load(), kSubmitters - 1) << "round " << round;
  }
}

TEST_F(PanelsTest, AnInstallAndARequestNeverBothStart) {
  // The updater's side of the hand-off: ask the panels, then set the flag, under the one lock.
  auto start_preparing = [&] {
    // The same lock the panels take when starting a request, so the idle check and setting the
    // flag cannot interleave with a request's start.
    std::lock_guard hold(handoff);
    if (preparing.load() || !panels->replies_idle()) return false;
    preparing = true;
    return true;
  };
  // Both sides race to start in each of 500 rounds; with the lock, exactly one of them wins.
  for (int round = 0; round < 500; ++round) {
    // The preparing flag and the reply slot are cleared so every round starts from an idle state.
    preparing = false;
    panels->capture_request().set(std::nullopt);
    std::atomic<bool> go{false};
    bool prepared = false;
    bool begun = false;
    std::thread updater([&] {
      while (!go.load()) std::this_thread::yield();
      prepared = start_preparing();
    });
    std::thread panel([&] {
      while (!go.load()) std::this_thread::yield();
      // The panel's side: it claims the capture slot only if no install is being prepared, under
      // the same lock.
      begun = try_begin_pending_reply(panels->capture_request(), handoff, preparing).has_value();
    });
    go = true;
    updater.join();
    panel.join();
    ASSERT_NE(prepared, begun) << "round " << round << ": exactly one of them starts";
  }
}

TEST_F(PanelsTest, AnAnswerForTheOtherPanelCompletesNothing) {
  (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}});
  auto captured = std::make_shared<Outcome>();
  panels->quick_submit(json{{"workspaceId", "A"}, {"title", "t"}}, [captured](Result<void> r) { *captured = r; });
  const auto capture_id = json::parse(host.events("quorv:capture").back().payload).at("id").get<std::string>();
  mini.focus_snapshot.set(focus_snapshot_of("p1"));
  auto acted = std::make_shared<Outcome>();
  panels->mini_action(json{{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "pause"}},
                      [acted](Result<void> r) { *acted = r; });
  const auto focus_id = json::parse(host.events("quorv:focus-action").back().payload).at("id").get<std::string>();

  // Each answer is looked up only in its own slot, so an id from the other panel finishes nothing
  // and both requests stay pending.
  panels->focus_result(bridge::ResultMessage{capture_id, std::nullopt});
  panels->capture_result(bridge::ResultMessage{focus_id, std::nullopt});
  EXPECT_FALSE(*captured) << "a focus answer with the capture's id finishes nothing";
  EXPECT_FALSE(*acted) << "a capture answer with the action's id finishes nothing";
  EXPECT_TRUE(pending_reply_busy(panels->capture_request()));
  EXPECT_TRUE(pending_reply_busy(panels->focus_request()));

  panels->capture_result(bridge::ResultMessage{capture_id, std::nullopt});
  // The focus answer's error text reaches the action's caller unchanged.
  panels->focus_result(bridge::ResultMessage{focus_id, std::string("Focus changed")});
  ASSERT_TRUE(*captured);
  EXPECT_TRUE(**captured);
  ASSERT_TRUE(*acted);
  EXPECT_EQ((*acted)->error(), "Focus changed");
}

TEST_F(PanelsTest, ARequestTheMainWindowCannotTakeFailsAtOnceWithTheSendError) {
  (void)panels->capture_context(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}});
  // The host refuses checked sends with this text; the refused event is not recorded.
  host.refuse_send = "The window cannot take events now";
  auto first = submit(json{{"workspaceId", "A"}, {"title", "t"}}, *panels);
  // The send failure completes the request at once with the send's error, and the slot is freed
  // instead of waiting for the time-out.
  ASSERT_TRUE(first) << "nothing waits for an event that was not sent";
  EXPECT_EQ(first->error(), "The window cannot take events now");
  EXPECT_TRUE(panels->replies_idle());
  mini.focus_snapshot.set(focus_snapshot_of("p1"));
  auto acted = act(json{{"workspaceId", "w"}, {"passId", "p1"}, {"taskId", "t"}, {"kind", "pause"}}, *panels);
  ASSERT_TRUE(acted);
  EXPECT_EQ(acted->error(), "The window cannot take events now");
  EXPECT_TRUE(panels->replies_idle());
  // The time-outs of the failed sends find nothing to do, and the next request is relayed.
  windows.fire_timers();
  host.refuse_send.reset();
  host.on_emit = [&](const testing::Emitted& e) {
    if (e.event == "quorv:capture") {
      panels->capture_result(bridge::ResultMessage{json::parse(e.payload).at("id").get<std::string>(), std::nullopt});
    }
  };
  auto next = submit(json{{"workspaceId", "A"}, {"title", "t"}}, *panels);
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
}

TEST_F(PanelsTest, QuickAddCommandsHideAndOpenTheMainWindow) {
  panels->show_quick_add();
  // quick_hide only hides the panel; quick_main also shows the main window, counted once here.
  ASSERT_TRUE(panels->quick_hide());
  EXPECT_FALSE(windows.is_shown("quick-add"));
  panels->show_quick_add();
  ASSERT_TRUE(panels->quick_main());
  EXPECT_FALSE(windows.is_shown("quick-add"));
  EXPECT_EQ(main_shows, 1);
}

}  // namespace
}  // namespace quorv::panels
