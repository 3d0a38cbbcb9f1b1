// The renderer bridge in the real binary: which objects each window gets, that page code cannot
// replace them, and how the command frame refuses calls (decoding first, then the sender check,
// unknown names), driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include <string>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;

namespace {

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";

// Calls through the engine's channel itself, as content that bypasses the role objects would.
// The answer is ['resolved', value] or ['rejected', the error's message].
constexpr const char* kRawInvoke =
    "window.webkit.messageHandlers.quorvInvoke.postMessage({ command: arguments[0], argument: arguments[1] })"
    ".then((v) => done(['resolved', v]), (e) => done(['rejected', typeof e === 'string' ? e : String(e.message)]));";

constexpr const char* kObjectsSeen =
    "return ['quorvAppearance', 'quorvDesktop', 'quorvQuickAdd', 'quorvMiniFocus']"
    ".filter((name) => window[name] !== undefined);";

json raw_invoke(Session& s, const std::string& command, const json& argument) {
  return s.execute_async(kRawInvoke, json::array({command, argument}));
}

std::string argument_error(const std::string& command, const std::string& reason) {
  return "invalid args `value` for command `" + command + "`: " + reason;
}

}  // namespace

TEST(Bridge, MainWindowAndQuickAddPanelEachSeeExactlyTheirObjects) {
  Session s;
  s.wait_until(kFirstRender);
  s.switch_to_page("main");
  EXPECT_EQ(s.execute(kObjectsSeen), json::array({"quorvAppearance", "quorvDesktop"}));
  const json initial = s.execute("return quorvAppearance.initial");
  EXPECT_TRUE(initial == "light" || initial == "dark" || initial == "system") << initial.dump();

  s.switch_to_page("/app/quick-add");
  s.wait_until("return document.readyState === 'complete'");
  EXPECT_EQ(s.execute(kObjectsSeen), json::array({"quorvAppearance", "quorvQuickAdd"}));
}

TEST(Bridge, MiniFocusPanelSeesOnlyItsObject) {
  Session s;
  s.wait_until(kFirstRender);
  s.switch_to_page("main");
  const json opened =
      s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))");
  ASSERT_EQ(opened, "opened");
  s.switch_to_page("/app/mini-focus");
  s.wait_until("return document.readyState === 'complete'");
  EXPECT_EQ(s.execute(kObjectsSeen), json::array({"quorvAppearance", "quorvMiniFocus"}));
}

TEST(Bridge, OverwritingTheObjectsLeavesTheOriginalsWorking) {
  Session s;
  s.wait_until(kFirstRender);
  s.switch_to_page("main");
  const json answer = s.execute_async(
      "const desktop = window.quorvDesktop, appearance = window.quorvAppearance;"
      "window.quorvDesktop = { setUpdateChannel: async () => 'forged' };"
      "try { quorvDesktop.setUpdateChannel = async () => 'forged'; } catch {}"
      "try { Object.defineProperty(window, 'quorvDesktop', { value: {} }); } catch {}"
      "try { delete window.quorvAppearance; } catch {}"
      "window.quorvAppearance = null;"
      "const same = window.quorvDesktop === desktop && window.quorvAppearance === appearance;"
      // The original member reaches the shell: a number where a channel text belongs is refused there.
      "window.quorvDesktop.setUpdateChannel(1).then((v) => done([same, 'resolved', v]),"
      "  (e) => done([same, e instanceof Error, e.message]));");
  EXPECT_EQ(
      answer,
      json::array({true, true, argument_error("set_update_channel", "invalid type: integer `1`, expected a string")}));
}

TEST(Bridge, CommandsAreDecodedThenCheckedForTheirWindow) {
  struct Case {
    const char* window;
    const char* command;
    json argument;
    std::string expected;
  };
  const json request = {{"value", {{"id", "e2e-1"}, {"path", "/api/workspace"}, {"method", "GET"}}}};
  const std::vector<Case> cases = {
      // The wrong window gets the sender text.
      {"main", "quick_hide", json::object(), "Untrusted IPC sender"},
      {"/app/quick-add", "request", request, "Untrusted IPC sender"},
      {"/app/quick-add", "login", json::object(), "Untrusted IPC sender"},
      // A bad argument gets the argument error, from any window.
      {"main",
       "set_update_channel",
       {{"value", 1}},
       argument_error("set_update_channel", "invalid type: integer `1`, expected a string")},
      {"/app/quick-add",
       "set_update_channel",
       {{"value", 1}},
       argument_error("set_update_channel", "invalid type: integer `1`, expected a string")},
      {"main",
       "quick_height",
       {{"value", "tall"}},
       argument_error("quick_height", "invalid type: string \"tall\", expected a number")},
      // Unknown names, matched exactly.
      {"main", "delete_everything", json::object(), "command delete_everything not found"},
      {"/app/quick-add", "Quick_hide", json::object(), "command Quick_hide not found"},
      {"main", " login", json::object(), "command  login not found"},
  };
  Session s;
  s.wait_until(kFirstRender);
  for (const auto& c : cases) {
    s.switch_to_page(c.window);
    EXPECT_EQ(raw_invoke(s, c.command, c.argument), json::array({"rejected", c.expected}))
        << c.command << " from " << c.window;
  }
}

TEST(Bridge, NavigatingAwayLeavesEachWindowOnItsPage) {
  Session s;
  s.wait_until(kFirstRender);
  for (const std::string window : {"main", "/app/quick-add"}) {
    s.switch_to_page(window);
    // The main window's router settles its address (/app → /app/list) once the store is open.
    if (window == "main") s.wait_until("return !!document.getElementById('main-content')");
    const std::string before = s.execute("return location.href").get<std::string>();
    for (const char* target : {"https://example.com/app", "file:///etc/passwd", "app://localhost/spa-assets/"}) {
      s.execute("location.href = arguments[0]; return null;", json::array({target}));
      s.execute_async("setTimeout(() => done(null), 300);");
      EXPECT_EQ(s.execute("return location.href").get<std::string>(), before) << window << " to " << target;
    }
    // Still the same document with its bridge.
    EXPECT_EQ(raw_invoke(s, "no_such_command", json::object()),
              json::array({"rejected", "command no_such_command not found"}));
  }
}
