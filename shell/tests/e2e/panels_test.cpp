// The floating panels in the real binary: the mini-focus panel appears once its page has loaded
// when the user opens it, its own hide puts it away, and the main window hears of both.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;

namespace {

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";

// Asks the shell for the windows' visibility until the mini-focus panel is as wanted; the last
// answer, for the assertion.
json await_mini_visible(Session& s, bool wanted) {
  json seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  do {
    seen = s.execute_async("quorvDesktop.getFocusVisibility().then(done, (e) => done(e.message))");
    if (seen.is_object() && seen.value("mini", !wanted) == wanted) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return seen;
}

}  // namespace

TEST(Panels, MiniFocusOpensByTheUserAndHidesByItsOwnButton) {
  Session s;
  s.wait_until(kFirstRender);
  s.switch_to_page("main");
  EXPECT_EQ(await_mini_visible(s, false), (json{{"main", true}, {"mini", false}, {"suspended", false}}));

  ASSERT_EQ(s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))"),
            "opened");
  EXPECT_EQ(await_mini_visible(s, true), (json{{"main", true}, {"mini", true}, {"suspended", false}}));

  s.switch_to_page("/app/mini-focus");
  s.execute("quorvMiniFocus.hide(); return null;");
  s.switch_to_page("main");
  EXPECT_EQ(await_mini_visible(s, false)["mini"], false);

  // Opening again reuses the same panel and shows it at once.
  ASSERT_EQ(s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))"),
            "opened");
  EXPECT_EQ(await_mini_visible(s, true)["mini"], true);
  int panels = 0;
  for (const auto& handle : s.window_handles()) {
    s.switch_to_window(handle);
    try {
      if (s.execute("return location.pathname") == "/app/mini-focus") ++panels;
    } catch (const std::exception&) {
      // the quick-add panel, its page not loaded yet
    }
  }
  EXPECT_EQ(panels, 1);
}

TEST(Panels, QuickAddSubmissionsAreCheckedBeforeTheyReachTheMainWindow) {
  Session s;
  s.wait_until(kFirstRender);
  s.switch_to_page("/app/quick-add");
  s.wait_until("return document.readyState === 'complete'");
  const json context = s.execute_async("quorvQuickAdd.getContext().then(done, (e) => done(['failed', e.message]))");
  // Whatever the main window published last: null or a context with the three required members.
  EXPECT_TRUE(context.is_null() || (context.is_object() && context["workspaceId"].is_string() &&
                                    context["name"].is_string() && context["configured"].is_boolean()))
      << context.dump();
  const json refused = s.execute_async(
      "quorvQuickAdd.submit({ workspaceId: 'not-the-open-one', title: '   ' })"
      ".then(() => done('saved'), (e) => done(e.message))");
  EXPECT_EQ(refused, "Enter a task of up to 500 characters.");
  const json elsewhere = s.execute_async(
      "quorvQuickAdd.submit({ workspaceId: 'not-the-open-one', title: 'Buy milk' })"
      ".then(() => done('saved'), (e) => done(e.message))");
  EXPECT_EQ(elsewhere, "Workspace changed. Review the destination and try again.");
}
