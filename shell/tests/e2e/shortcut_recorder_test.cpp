// The quick-add shortcut recorder in the real binary, fed by key presses through the X server:
// WebKitGTK names the Super key "Super" and flags no key pressed with it, unlike a browser.
#include <gtest/gtest.h>

#include <string>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::xdotool;

namespace {

constexpr const char* kRecord = "[aria-label=\"Record quick add shortcut\"]";

std::string shown(Session& s) {
  return s.execute(std::string("return document.querySelector('") + kRecord + "').textContent;").get<std::string>();
}

}  // namespace

TEST(ShortcutRecorder, RecordsEachChordAsTheShellRegistersIt) {
  struct Case {
    const char* keys;  // as xdotool presses them
    const char* shown;
    const char* stored;
  };
  const Case cases[] = {
      {"super+shift+k", "Shift+Super+K", "Shift+Command+K"},
      {"ctrl+alt+j", "Ctrl+Alt+J", "Control+Alt+J"},
      {"super+F9", "Super+F9", "Command+F9"},
  };
  Session s;
  s.wait_until(quorv::e2e::kPageRendered);
  s.switch_to_page("main");
  s.execute("window.dispatchEvent(new Event('quorv-shortcut-settings')); return null;");
  s.wait_until(std::string("return !!document.querySelector('") + kRecord + "');");
  // What the page saw of the keys and of its focus, told when a chord is not recorded.
  s.execute(
      "window.seen = [];"
      "const name = (t) => (t ? t.getAttribute?.('aria-label') || t.nodeName : 'nothing');"
      "for (const t of ['keydown', 'keyup']) window.addEventListener(t, (e) => seen.push(t + ' ' + e.key), true);"
      "for (const t of ['focusin', 'focusout']) window.addEventListener(t, (e) => "
      "seen.push(t + ' ' + name(e.target) + ' (other: ' + name(e.relatedTarget) + ')'), true);"
      "for (const t of ['blur', 'focus']) window.addEventListener(t, (e) => e.target === window && seen.push('window ' "
      "+ t));"
      "return null;");
  for (const auto& c : cases) {
    s.execute("seen.length = 0; return null;");
    quorv::e2e::give_keyboard_to("Quorvanel");
    s.click(s.find(kRecord));
    s.wait_until(std::string("return document.hasFocus() && document.querySelector('") + kRecord +
                 "').textContent.includes('Press a shortcut');");
    xdotool({"key", "--delay", "60", c.keys});
    try {
      s.wait_until(
          std::string("return document.querySelector('") + kRecord + "').textContent === " + json(c.shown).dump() + ";",
          10000);
    } catch (const std::exception&) {
      ADD_FAILURE() << c.keys << " shows " << shown(s)
                    << "; the page saw: " << s.execute("return seen.join(', ');").dump();
      continue;
    }
    EXPECT_EQ(s.execute_async("quorvDesktop.getShortcut().then(done, (e) => done(e.message))"),
              (json{{"accelerator", c.stored}}))
        << c.keys;
  }
}
