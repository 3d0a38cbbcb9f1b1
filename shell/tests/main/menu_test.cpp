/*
 * Checks the shell's menu, run-event, second-launch and open-argument handlers against a recording
 * double of the shell actions, so each case compares the exact ordered list of actions a handler
 * triggers. Menu ids and open arguments are table-driven, and the expected lists show that id
 * matching is exact: case, a trailing space or an empty id all count as unknown. Open arguments
 * are filtered to the app's own scheme, and a launch with no such argument falls back to showing
 * the main window. A final test pins the application menu's layout of titles, ids and
 * accelerators.
 */
#include "main/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records each call as one line, in order.
class RecordingShell : public quorv::ShellActions {
 public:
  // Each override appends one fixed text, so comparing this vector checks both which actions ran
  // and their order; emit lines join the event and payload with single spaces.
  std::vector<std::string> calls;
  void show_main_window() override { calls.push_back("show main"); }
  void emit_to_main(std::string_view event, std::string payload) override {
    calls.push_back("emit " + std::string(event) + " " + payload);
  }
  void show_quick_add() override { calls.push_back("quick add"); }
  void open_mini_focus_by_user() override { calls.push_back("mini focus (user)"); }
  void start_update_check() override { calls.push_back("update check"); }
  void deep_link_event(const std::string& payload) override { calls.push_back("deep link " + payload); }
};

// One table row: a menu id and the exact actions it must produce, an empty list meaning the id is
// ignored here.
struct MenuCase {
  std::string id;
  std::vector<std::string> calls;
};

class MenuEvent : public ::testing::TestWithParam<MenuCase> {};

// A fresh recorder per row keeps actions from one id out of the next row's comparison.
TEST_P(MenuEvent, RunsTheItemsSteps) {
  RecordingShell shell;
  quorv::on_menu_event(shell, GetParam().id);
  EXPECT_EQ(shell.calls, GetParam().calls);
}

// Rows are named by index because ids such as the empty string, "quick-add" or one with a trailing
// space are not valid test names.
INSTANTIATE_TEST_SUITE_P(Ids, MenuEvent,
                         ::testing::Values(MenuCase{"settings", {"show main", "emit quorv:settings null"}},
                                           MenuCase{"quick-add", {"quick add"}},
                                           MenuCase{"mini-focus", {"mini focus (user)"}},
                                           MenuCase{"updates", {"update check"}},
                                           // Standard items and unknown ids do nothing here.
                                           MenuCase{"quit", {}}, MenuCase{"about", {}}, MenuCase{"Settings", {}},
                                           MenuCase{"settings ", {}}, MenuCase{"", {}}),
                         [](const auto& info) { return std::to_string(info.index); });

// Repeated choices are not merged: each one starts its own check.
TEST(MenuEvent, ChoosingUpdatesTwiceStartsTwoChecks) {
  RecordingShell shell;
  quorv::on_menu_event(shell, "updates");
  quorv::on_menu_event(shell, "updates");
  EXPECT_THAT(shell.calls, ElementsAre("update check", "update check"));
}

// Each ignored event gets its own recorder, so a stray call fails on that event rather than on the
// reopen that follows.
TEST(RunEvents, OnlyAReopenShowsTheMainWindow) {
  for (auto event :
       {quorv::RunEvent::Ready, quorv::RunEvent::ExitRequested, quorv::RunEvent::Exit, quorv::RunEvent::Other}) {
    RecordingShell shell;
    quorv::on_run_event(shell, event);
    EXPECT_THAT(shell.calls, IsEmpty());
  }
  RecordingShell shell;
  quorv::on_run_event(shell, quorv::RunEvent::Reopen);
  EXPECT_THAT(shell.calls, ElementsAre("show main"));
}

TEST(SecondLaunch, ShowsTheMainWindow) {
  RecordingShell shell;
  quorv::on_second_instance(shell);
  EXPECT_THAT(shell.calls, ElementsAre("show main"));
}

// The name labels the generated test; arguments are the launch's open arguments, and calls the
// expected actions.
struct OpenCase {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::string> calls;
};

class OpenLaunch : public ::testing::TestWithParam<OpenCase> {};

// Matching arguments go first to the deep-link action and then to the page as one JSON array, and
// the window is never shown in that path; when none match, the launch is handled like a second
// instance.
TEST_P(OpenLaunch, DeliversTheAppsAddressesWithoutRaisingTheWindow) {
  RecordingShell shell;
  quorv::on_open(shell, GetParam().arguments);
  EXPECT_EQ(shell.calls, GetParam().calls);
}

// The scheme matches without regard to case and kept arguments stay in their given order; a longer
// scheme such as the "x" suffix, a plain web address, a file path or the bare scheme name without
// a colon are all dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenLaunch,
    ::testing::Values(
        OpenCase{"sign_in_return",
                 {"quorvanel-desktop://auth?id=x&code=y"},
                 {R"(deep link ["quorvanel-desktop://auth?id=x&code=y"])",
                  R"(emit deep-link://new-url ["quorvanel-desktop://auth?id=x&code=y"])"}},
        OpenCase{"several_in_order_others_dropped",
                 {"quorvanel-desktop:a", "https://example.com/", "QUORVANEL-DESKTOP://b", "/home/u/file.txt"},
                 {R"(deep link ["quorvanel-desktop:a","QUORVANEL-DESKTOP://b"])",
                  R"(emit deep-link://new-url ["quorvanel-desktop:a","QUORVANEL-DESKTOP://b"])"}},
        OpenCase{
            "only_other_addresses_is_a_second_launch", {"https://example.com/", "quorvanel-desktopx:a"}, {"show main"}},
        OpenCase{"bare_scheme_name_is_not_an_address", {"quorvanel-desktop"}, {"show main"}},
        OpenCase{"no_arguments", {}, {"show main"}}),
    [](const auto& info) { return info.param.name; });

// An invalid byte in an address becomes the test's three-byte replacement sequence in both the
// deep link and the emitted payload, instead of raising an error.
TEST(OpenLaunch, BytesThatAreNotUtf8AreReplacedNotThrown) {
  RecordingShell shell;
  quorv::on_open(shell, {"quorvanel-desktop://auth?id=\xFF"});
  EXPECT_THAT(shell.calls, ElementsAre("deep link [\"quorvanel-desktop://auth?id=\xEF\xBF\xBD\"]",
                                       "emit deep-link://new-url [\"quorvanel-desktop://auth?id=\xEF\xBF\xBD\"]"));
}

// Separators print as a dash; other entries print title, id and accelerator, so an entry with no
// accelerator ends in a trailing separator.
TEST(ApplicationMenu, HoldsTheItemsWithTheirTitlesIdsAndKeys) {
  const auto menu = quorv::application_menu("Quorvanel");
  ASSERT_EQ(menu.size(), 3u);
  std::vector<std::string> lines;
  for (const auto& sub : menu) {
    lines.push_back("[" + sub.title + "]");
    for (const auto& e : sub.entries) {
      lines.push_back(e.role == quorv::MenuRole::Separator ? "-" : e.title + " | " + e.id + " | " + e.accelerator);
    }
  }
  EXPECT_THAT(
      lines,
      ElementsAre("[Quorvanel]", "About Quorvanel | about | ", "-", "Settings… | settings | <Control>comma",
                  "Quick Add Task… | quick-add | ", "Mini Focus | mini-focus | ", "Check for Updates… | updates | ",
                  "-", "Quit Quorvanel | quit | <Control>q", "[Edit]", "Undo | undo | ", "Redo | redo | ", "-",
                  "Cut | cut | ", "Copy | copy | ", "Paste | paste | ", "Select All | select-all | ", "[Window]",
                  "Minimize | minimize | <Control>m", "Close Window | close-window | <Control>w"));
}

}  // namespace
