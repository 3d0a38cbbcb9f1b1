// The mini-focus panel in the real binary with a pass in focus: it shows by itself when the main
// window loses focus, Escape puts it away for the rest of that pass, "Open in Quorvanel" brings the
// main window back on the focus screen, and crossing off in the panel reaches the main window.
#include "support/xlib.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;

namespace {

constexpr const char* kMiniPath = "/app/mini-focus";

void to_main(Session& s) { s.switch_to_page("main"); }

void to_panel(Session& s) {
  s.switch_to_page(kMiniPath, 15000);
  s.wait_until(
      "const h = document.querySelector('[data-view=\"MiniFocusWindow\"] h1');"
      "return !!h && h.textContent !== 'Opening focus\u2026'");
}

// No window of the display has the keyboard: the main window loses focus as when the user
// switches to another application.
void drop_keyboard_focus() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  XSetInputFocus(display, 0L /* None */, 0 /* RevertToNone */, 0L /* CurrentTime */);
  XSync(display, 0);
  XCloseDisplay(display);
}

json visibility(Session& s) {
  return s.execute_async("quorvDesktop.getFocusVisibility().then(done, (e) => done(e.message))");
}

// From the main window: waits until the shell reports the panel as wanted; the last answer.
bool await_mini(Session& s, bool wanted, int timeout_ms = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const json seen = visibility(s);
    if (seen.is_object() && seen.value("mini", !wanted) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool click_button(Session& s, const std::string& text) {
  return s
      .execute(
          "const [text] = arguments;"
          "const b = Array.from(document.querySelectorAll('button, a'))"
          "  .find((e) => e.textContent.trim() === text || e.getAttribute('aria-label') === text);"
          "if (!b || b.disabled) return false; b.click(); return true;",
          json::array({text}))
      .get<bool>();
}

// The first-run flow with one task: the first pass puts it straight into focus.
void onboard_one_task(Session& s, const std::string& title) {
  s.wait_until("const root = document.getElementById('root'); return !!root && root.childElementCount > 0");
  to_main(s);
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.includes('skip to my brain "
      "dump'))");
  click_button(s, "I know the method, skip to my brain dump");
  s.wait_until("return !!document.querySelector('#brain-dump')");
  s.execute(
      "const input = document.querySelector('#brain-dump');"
      "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);"
      "input.dispatchEvent(new Event('input', { bubbles: true }));"
      "input.form.requestSubmit(); return null;",
      json::array({title}));
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === 'Add 1 to my "
      "list')");
  click_button(s, "Add 1 to my list");
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === 'Start my first "
      "pass')");
  click_button(s, "Start my first pass");
  s.wait_until(
      "return location.pathname === '/app/focus' && !!document.querySelector('input[aria-label=\"Slide to cross off "
      "task\"]')");
}

constexpr const char* kSlideOff =
    "const input = document.querySelector('input[aria-label=\"Slide to cross off task\"]');"
    "if (!input || input.disabled) return false;"
    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '100');"
    "input.dispatchEvent(new Event('input', { bubbles: true }));"
    "input.dispatchEvent(new KeyboardEvent('keyup', { key: 'End', bubbles: true }));"
    "return true;";

}  // namespace

TEST(MiniFocus, ShowsByItselfHidesForThePassOnEscapeAndOpensTheFocusScreen) {
  Session s;
  onboard_one_task(s, "Write the quarterly report");
  // Somewhere else in the app, so that coming back to the focus screen is seen.
  ASSERT_TRUE(click_button(s, "Back to list"));
  s.wait_until("return location.pathname === '/app/list'");
  ASSERT_TRUE(click_button(s, "Settings"));
  s.wait_until("return location.pathname === '/app/settings'");

  drop_keyboard_focus();
  ASSERT_TRUE(await_mini(s, true)) << visibility(s).dump();
  to_panel(s);
  s.wait_until("return document.querySelector('h1').textContent === 'Write the quarterly report'");
  // The panel is as high as its content (inside the shell's 100 to 420).
  const double content =
      s.execute("return document.querySelector('[data-view=\"MiniFocusWindow\"] > div').getBoundingClientRect().height")
          .get<double>();
  const auto fitted = [&] {
    return std::abs(s.window_rect()["height"].get<double>() - std::clamp(std::ceil(content), 100.0, 420.0)) <= 1;
  };
  for (int i = 0; i < 50 && !fitted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fitted()) << s.window_rect().dump() << " content " << content;

  // Escape is the user's hide: later snapshots of the same pass leave the panel hidden.
  s.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;");
  to_main(s);
  ASSERT_TRUE(await_mini(s, false));
  // A new snapshot of the same pass: the timer paused on the focus screen.
  ASSERT_TRUE(click_button(s, "Focus"));
  s.wait_until("return location.pathname === '/app/focus'");
  ASSERT_TRUE(click_button(s, "Pause timer"));
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => b.getAttribute('aria-label') === 'Start "
      "timer')");
  drop_keyboard_focus();
  EXPECT_FALSE(await_mini(s, true, 1500)) << "the panel came back within the same pass";
  ASSERT_TRUE(click_button(s, "Settings"));
  s.wait_until("return location.pathname === '/app/settings'");

  // The user's own open lifts the hide; "Open in Quorvanel" shows the main window on /focus.
  ASSERT_EQ(s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))"),
            "opened");
  to_panel(s);
  ASSERT_TRUE(click_button(s, "Open in Quorvanel"));
  to_main(s);
  s.wait_until("return location.pathname === '/app/focus'");
  EXPECT_TRUE(await_mini(s, false));
  EXPECT_EQ(visibility(s)["main"], true);
}

TEST(MiniFocus, CrossingOffInThePanelReachesTheMainWindow) {
  Session s;
  onboard_one_task(s, "Call the bank");
  ASSERT_EQ(s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))"),
            "opened");
  to_panel(s);
  s.wait_until(
      "const i = document.querySelector('input[aria-label=\"Slide to cross off task\"]'); return !!i && !i.disabled");
  ASSERT_TRUE(s.execute(kSlideOff).get<bool>());
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => /^Done/.test(b.textContent.trim()))");
  EXPECT_NE(s.execute("return document.body.textContent").get<std::string>().find("Crossed off"), std::string::npos);

  // The main window shows the crossing at once, and the panel's Done finishes the task there.
  to_main(s);
  s.wait_until("return !!document.querySelector('[aria-label=\"Continuation task title\"]')");
  to_panel(s);
  ASSERT_TRUE(
      s.execute(
           "const b = Array.from(document.querySelectorAll('button')).find((e) => /^Done/.test(e.textContent.trim()));"
           "b.click(); return true;")
          .get<bool>());
  s.wait_until(
      "return !document.querySelector('[aria-label=\"Slide to cross off task\"]') &&"
      " !Array.from(document.querySelectorAll('button')).some((b) => /^Done/.test(b.textContent.trim()))");
  EXPECT_TRUE(s.execute("return !document.querySelector('[role=alert]')").get<bool>())
      << s.execute("return document.querySelector('[role=alert]')?.textContent").dump();
  to_main(s);
  ASSERT_TRUE(click_button(s, "Back to list"));
  s.wait_until("return location.pathname === '/app/list'");
  s.wait_until(
      "return Array.from(document.querySelectorAll('button')).some((b) => b.getAttribute('aria-label') === 'Cross off "
      "again to delete: Call the bank')");
}
