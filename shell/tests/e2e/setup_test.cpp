// The running application as a desktop sees it: a second launch, the menu's actions on the
// session bus, deep links handed over by a later launch, and a start without a session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;
using quorv::e2e::xdotool;

namespace {

constexpr const char* kTitle = "Quorvanel";

// The driven instance stays the one instance, so later launches reach it.
SessionOptions single_instance() {
  SessionOptions o;
  o.extra_args = {"--single-instance"};
  return o;
}

std::string window_tool(const std::string& action) {
  const auto script = std::filesystem::path(__FILE__).parent_path() / "setup_window.py";
  return quorv::e2e::run_capture({"/usr/bin/python3", script.string(), action, kTitle});
}

// A later launch of the binary; it must hand over and end by itself.
void launch_again(std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"timeout", "20", quorv::e2e::binary_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  quorv::e2e::run_capture(argv);
}

// The application's identifier, as the directory its state lives in.
std::string application_id(const Session& s) {
  for (const auto& entry : std::filesystem::directory_iterator(s.data_home())) {
    if (std::filesystem::exists(entry.path() / "update-preferences.json")) return entry.path().filename().string();
  }
  throw std::runtime_error("no state directory under " + s.data_home().string());
}

// Activates one of the application's actions over the session bus, as a desktop menu does.
void activate_action(const Session& s, const std::string& action) {
  const std::string id = application_id(s);
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  quorv::e2e::run_capture({"gdbus", "call", "--session", "--dest", id, "--object-path", path, "--method",
                           "org.gtk.Actions.Activate", action, "[]", "{}"});
}

// A round trip to the running instance: everything it received before is handled by the answer.
void round_trip(const Session& s) {
  const std::string id = application_id(s);
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  quorv::e2e::run_capture(
      {"gdbus", "call", "--session", "--dest", id, "--object-path", path, "--method", "org.gtk.Actions.List"});
}

bool name_on_bus(const std::string& id) {
  const std::string answer =
      quorv::e2e::run_capture({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", id});
  return answer.find("true") != std::string::npos;
}

// Declared before its session, so it runs after the session has ended: waits until that
// instance has left the bus, so the next test's instance is the first one again.
struct LeavesTheBus {
  std::string id;
  ~LeavesTheBus() {
    for (int i = 0; i < 200 && !id.empty() && name_on_bus(id); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

constexpr const char* kLoaded = "return document.readyState === 'complete' && typeof quorvDesktop === 'object';";
constexpr const char* kVisible = "return document.visibilityState === 'visible';";
constexpr const char* kHidden = "return document.visibilityState === 'hidden';";

void close_main_window(Session& s) {
  window_tool("close");
  s.wait_until(kHidden);
  EXPECT_EQ(window_tool("state"), "0\n") << "the main window is hidden, not gone";
}

}  // namespace

TEST(SecondLaunch, ClosingHidesTheMainWindowAndASecondLaunchShowsItAndEnds) {
  LeavesTheBus leaves;
  Session s(single_instance());
  s.wait_until(kLoaded);
  leaves.id = application_id(s);
  ASSERT_EQ(s.execute(kVisible), json(true));

  close_main_window(s);
  // The page lives on while hidden.
  EXPECT_EQ(s.execute("return typeof quorvDesktop.onSettings"), json("function"));

  launch_again();
  s.wait_until(kVisible);
  EXPECT_EQ(window_tool("state"), "1\n");
}

TEST(SecondLaunch, ActivatingSettingsShowsTheMainWindowAndTellsThePage) {
  LeavesTheBus leaves;
  Session s(single_instance());
  s.wait_until(kLoaded);
  leaves.id = application_id(s);
  s.execute("window.__settings = 0; quorvDesktop.onSettings(() => { window.__settings += 1; });");
  close_main_window(s);

  activate_action(s, "settings");
  s.wait_until("return document.visibilityState === 'visible' && window.__settings === 1;");
  // Each choice of the item tells the page once more.
  activate_action(s, "settings");
  s.wait_until("return window.__settings === 2;");
}

TEST(SecondLaunch, ADeepLinkLaunchEndsAndLeavesTheWindowAsItWas) {
  LeavesTheBus leaves;
  Session s(single_instance());
  s.wait_until(kLoaded);
  leaves.id = application_id(s);
  close_main_window(s);

  launch_again({"quorvanel-desktop://auth?id=x&code=y"});
  round_trip(s);
  // Not brought forward: still hidden once the hand-over has been handled, and a while after.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(s.execute(kHidden), json(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(window_tool("state"), "0\n");

  // A visible window stays visible and the application keeps answering.
  launch_again();
  s.wait_until(kVisible);
  launch_again({"quorvanel-desktop://auth?id=x&code=y"});
  round_trip(s);
  EXPECT_EQ(s.execute(kVisible), json(true));
}

TEST(SecondLaunch, TheApplicationStartsWithoutASessionBus) {
  SessionOptions o;
  o.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/quorv-no-bus";
  Session s(o);
  s.wait_until(kLoaded);
  EXPECT_EQ(s.execute(kVisible), json(true));
  // The setup step ran: its state files are in place.
  EXPECT_NO_THROW(application_id(s));
}

TEST(SecondLaunch, AWindowClosedWithCtrlWTakesTheFirstKeyTypedAfterItReopens) {
  LeavesTheBus leaves;
  Session s(single_instance());
  s.wait_until(kLoaded);
  leaves.id = application_id(s);
  const std::string found = xdotool({"search", "--onlyvisible", "--name", kTitle});
  xdotool({"windowfocus", "--sync", found.substr(0, found.find('\n'))});
  s.execute(
      "const field = document.createElement('input'); field.id = 'probe'; document.body.append(field);"
      "field.focus(); return null;");
  s.wait_until("return document.hasFocus() && document.activeElement.id === 'probe';");

  // The page is kept busy, so it answers for the Ctrl held with W only after the window is hidden.
  s.execute("setTimeout(() => { const end = Date.now() + 600; while (Date.now() < end); }, 0); return null;");
  xdotool({"key", "ctrl+w"});
  s.wait_until(kHidden);
  launch_again();
  s.wait_until("return document.visibilityState === 'visible' && document.hasFocus();");
  s.execute("document.getElementById('probe').focus(); return null;");
  xdotool({"type", "--delay", "20", "ab"});
  const std::string value = "document.getElementById('probe').value";
  s.wait_until("return " + value + ".length >= 2;", 5000);
  EXPECT_EQ(s.execute("return " + value), "ab");
}
