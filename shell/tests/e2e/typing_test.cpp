// Typing into the real binary as a person does, through the X server at 60 ms a key, while every
// store write in the page takes 400 ms: each title typed with Enter must be saved exactly as typed,
// in order, none merged with the next and none cut short, in the first-run brain dump and in the
// list's composer. Keys typed just before Ctrl+Q reach the page, and what they wrote is kept, before
// the app quits; a page that stopped answering does not keep Ctrl+Q from quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::kPageRendered;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;
using quorv::e2e::xdotool;

namespace {

const std::vector<std::string> kTitles = {
    "Papa quebec romeo", "Sierra tango uniform", "Victor whiskey xray", "Yankee zulu alpha",   "Bravo charlie delta",
    "Echo foxtrot golf", "Hotel india juliet",   "Kilo lima mike",      "November oscar papa", "Survive the update",
};

// Pages driven by automation read this once as they load; the reload makes the store take it.
void slow_the_store(Session& s) {
  s.execute("sessionStorage.setItem('quorvanel.automation.storeDelayMs', '400'); location.reload(); return null;");
  s.wait_until(kPageRendered);
  ASSERT_EQ(s.execute("return navigator.webdriver === true && "
                      "sessionStorage.getItem('quorvanel.automation.storeDelayMs') === '400';"),
            json(true));
}

// Gives the main window the keyboard, then the field with this selector the focus.
void focus_field(Session& s, const std::string& selector) {
  quorv::e2e::give_keyboard_to("Quorvanel");
  s.execute("document.querySelector(arguments[0]).focus(); return null;", json::array({selector}));
  s.wait_until("return document.hasFocus() && document.activeElement === document.querySelector('" + selector + "');");
}

// How the field was left, for a failure to show where the keys went.
std::string field_state(Session& s, const std::string& selector) {
  return s
      .execute(
          "const field = document.querySelector(arguments[0]);"
          "return JSON.stringify({ value: field?.value, disabled: field?.disabled, focused: document.hasFocus(),"
          " active: document.activeElement?.outerHTML.slice(0, 80) ?? null });",
          json::array({selector}))
      .get<std::string>();
}

// Every title followed by Enter, back to back at a person's pace.
void type_titles() {
  for (const auto& title : kTitles) {
    xdotool({"type", "--delay", "60", title});
    xdotool({"key", "Return"});
  }
}

void click_button(Session& s, const std::string& label) {
  const std::string find = "[...document.querySelectorAll('button')].find((b) => b.textContent === '" + label + "')";
  s.wait_until("const b = " + find + "; return !!b && !b.disabled;", 30000);
  s.execute(find + ".click(); return null;");
}

// The titles of the guest workspace's tasks in list order, read from the page's database (one
// record per task).
json stored_titles(Session& s) {
  return s.execute_async(
      "const open = indexedDB.open('quorvanel-offline');"
      "open.onerror = () => done(open.error.message);"
      "open.onsuccess = () => {"
      "  const read = open.result.transaction('localTasks').objectStore('localTasks').getAll();"
      "  read.onsuccess = () => {"
      "    const tasks = read.result.filter((r) => r.row === 'guest' && r.task).map((r) => r.task);"
      "    open.result.close();"
      "    done(tasks.sort((a, b) => a.position - b.position).map((t) => t.title));"
      "  };"
      "};");
}

// Waits until `done` answers true or 60 s passed: a title lost or merged leaves fewer than were
// typed, and the caller's comparison then shows which.
template <typename Done>
void wait_for(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace

TEST(Typing, TitlesTypedBackToBackWhileTheStoreIsSlowAreEachSavedAsTyped) {
  Session s;
  s.wait_until(kPageRendered);
  slow_the_store(s);
  const json titles = kTitles;

  // The brain dump: ten drafts, then the list set up from them.
  click_button(s, "I know the method, skip to my brain dump");
  s.wait_until("return !!document.querySelector('#brain-dump');");
  focus_field(s, "#brain-dump");
  type_titles();
  const std::string drafts =
      "return [...document.querySelectorAll('[aria-label=\"Task drafts\"] li')].map((li) => li.textContent);";
  wait_for([&] { return s.execute(drafts).size() >= kTitles.size(); });
  EXPECT_EQ(s.execute(drafts), titles) << field_state(s, "#brain-dump");
  click_button(s, "Add 10 to my list");
  s.wait_until("return document.body.textContent.includes('Your list is ready.');", 30000);
  EXPECT_EQ(stored_titles(s), titles);

  // The composer: ten more tasks at the end of the list.
  click_button(s, "Add more first");
  s.wait_until("return location.pathname.endsWith('/list') && !!document.querySelector('[data-composer] input');");
  focus_field(s, "[data-composer] input");
  type_titles();
  json expected = titles;
  for (const auto& title : kTitles) expected.push_back(title);
  wait_for([&] { return stored_titles(s).size() >= expected.size(); });
  EXPECT_EQ(stored_titles(s), expected) << field_state(s, "[data-composer] input");
  EXPECT_EQ(s.execute("return document.querySelector('[data-composer] input').value;"), "");
}

// A page that lags behind the keyboard (100 ms a key) is sent keys faster than it takes them, then
// Ctrl+Q. The app must quit only once the page has seen every key typed before it, and the page's
// writes begun by then must land: each key the page sees starts a write of its own, large enough
// to take a while, and after a restart every one of them is there.
TEST(Typing, KeysTypedBeforeQuitReachThePageAndWhatTheyWroteIsKept) {
  char t[] = "/tmp/quorv-e2e-home-XXXXXX";
  const std::filesystem::path home = mkdtemp(t);
  const std::string open_keys =
      "const open = indexedDB.open('e2e-keys', 1);"
      "open.onupgradeneeded = () => open.result.createObjectStore('keys', { autoIncrement: true });"
      "open.onerror = () => done('open failed: ' + open.error);";
  {
    Session s(SessionOptions{home, {}, {}, {}});
    s.wait_until(kPageRendered);
    ASSERT_EQ(s.execute_async(
                  open_keys +
                  "open.onsuccess = () => {"
                  "  const ballast = 'x'.repeat(1 << 20);"
                  "  addEventListener('keydown', (e) => {"
                  "    open.result.transaction('keys', 'readwrite').objectStore('keys').add({ key: e.key, ballast });"
                  "    const until = performance.now() + 100;"
                  "    while (performance.now() < until) {}"
                  "  }, true);"
                  "  done('listening');"
                  "};"),
              json("listening"));
    quorv::e2e::give_keyboard_to("Quorvanel");
    s.wait_until("return document.hasFocus();");
    xdotool({"type", "--delay", "10", "abcdefgh"});
    xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(s.wait_for_app_exit(60000)) << "Ctrl+Q did not quit the app";
  }
  {
    Session s(SessionOptions{home, {}, {}, {}});
    s.wait_until(kPageRendered);
    EXPECT_EQ(s.execute_async(open_keys + "open.onsuccess = () => {"
                                          "  const all = open.result.transaction('keys').objectStore('keys').getAll();"
                                          "  all.onsuccess = () => done(all.result.map((r) => r.key).join(' '));"
                                          "};"),
              json("a b c d e f g h Control q"));
  }
  std::filesystem::remove_all(home);
}

// A page that stopped answering holds every key sent to it; Ctrl+Q pressed again once the app has
// noticed must still quit, without waiting on the page.
TEST(Typing, QuitStillWorksWhenThePageStoppedAnswering) {
  Session s;
  s.wait_until(kPageRendered);
  quorv::e2e::give_keyboard_to("Quorvanel");
  s.wait_until("return document.hasFocus();");
  s.execute("setTimeout(() => { for (;;) {} }, 100); return null;");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool exited = false;
  for (int press = 0; press < 30 && !exited; ++press) {
    xdotool({"key", "ctrl+q"});
    exited = s.wait_for_app_exit(1000);
  }
  EXPECT_TRUE(exited) << "Ctrl+Q did not quit while the page was not answering";
}
