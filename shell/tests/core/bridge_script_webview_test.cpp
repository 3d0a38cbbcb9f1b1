// The bridge script and the dispatcher together in real web views: the three windows, each with
// the script of its role, every call going through the engine's message handler to the command
// table. Needs a display: run under scripts/test-env (make test does) or xvfb-run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/bridge_script.hpp"
#include "core/commands.hpp"
#include "core/dispatcher.hpp"
#include "core/fake_host.hpp"
#include "platform/desktop_app.hpp"
#include "runtime/runtime.hpp"
#include "support/app_options.hpp"
#include "support/packed_assets.hpp"
#include "support/wait_limit.hpp"
#include "support/web_data.hpp"

namespace quorv::bridge {
namespace {

using nlohmann::json;
using platform::Asset;
using platform::DesktopApp;

// Scripts may only come from 'self', with no 'unsafe-inline', so the test page's code is served as
// its own file under /spa-assets rather than written inline into the index.
constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self' ipc:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The index pulls page.js from the packed assets below; the header and title give each window a
// minimal document to load.
constexpr const char* kIndex =
    "<!doctype html><html><head><title>bridge</title><script src=\"/spa-assets/page.js\"></script></head>"
    "<body><header class=\"[-webkit-app-region:drag]\"><span id=\"title\">Quorvanel</span></header></body></html>";
// The page records the events its role object hands it.
constexpr const char* kPage = R"JS(
  window.pageRan = true;
  window.seen = [];
  const record = (name) => (payload) => window.seen.push([name, payload]);
  if (window.quorvAppearance) window.quorvAppearance.onChange(record('appearance'));
  if (window.quorvDesktop) window.quorvDesktop.onSettings(record('settings'));
  if (window.quorvQuickAdd) window.quorvQuickAdd.onContext(record('context'));
  if (window.quorvMiniFocus) window.quorvMiniFocus.onSnapshot(record('snapshot'));
)JS";

// The label names the window, and it is also the role passed to bridge_script; the URI is the
// address the dispatcher's sender check reads.
struct WindowCase {
  const char* label;
  const char* uri;
};
// Every window starts on a path under /app, which the dispatcher accepts as the app path for each
// role.
constexpr WindowCase kWindows[] = {{"main", "app://localhost/app"},
                                   {"quick-add", "app://localhost/app/quick-add"},
                                   {"mini-focus", "app://localhost/app/mini-focus"}};

// One script run in one window (as the body of an async function), or an action on the app.
struct Step {
  std::string label;
  std::string script;
  // When set, the script is run again every 20 ms until it answers "true", and it records no
  // answer.
  bool wait_until_true = false;
  // When non-null, this runs on the UI thread in place of a script, and the step records no
  // answer.
  std::function<void(DesktopApp&)> action = nullptr;
};

Step in(std::string label, std::string script) { return {std::move(label), std::move(script)}; }
Step wait_in(std::string label, std::string script) { return {std::move(label), std::move(script), true}; }
// An action step has no window label and no script, only the callback.
Step act(std::function<void(DesktopApp&)> action) { return {"", "", false, std::move(action)}; }

// The three windows with the bridge script of their role, the full command table behind them.
class BridgeSession {
 public:
  // Bodies that replace the stand-ins, which answer with their command's name.
  std::vector<CommandBody> bodies;

  // Answers of every script step that does not wait, in order.
  std::vector<std::string> run(std::vector<Step> steps) {
    // Without a display the web views cannot be created, so the session reports a failure and
    // returns no answers instead of hanging.
    if (!std::getenv("DISPLAY")) {
      ADD_FAILURE() << "needs a display: run under scripts/test-env";
      return {};
    }
    char dir_template[] = "/tmp/quorv-bridge-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns the buffer, which is copied here; the
    // directory holds the web data and is removed after the run.
    const std::string dir = mkdtemp(dir_template);
    auto app = DesktopApp::create(quorv::testing::test_app_options("app.quorvanel.bridgetest", dir, assets_, kCsp));
    // Two workers run the spawned command bodies; the spawner handed to the dispatcher passes each
    // task to them.
    runtime::Runtime workers(2);
    auto dispatcher = quorv::testing::dispatcher_with(
        *app, [&workers](std::function<void()> task) { workers.spawn(std::move(task)); }, std::move(bodies));
    // dispatcher_with fails when a body's name or run kind does not fit the command table.
    if (!dispatcher) {
      ADD_FAILURE() << "the bodies do not fit the command table";
      return {};
    }
    // Makes the dispatcher the app's invoke handler, so every raw or bridged call from any window
    // goes through its checks.
    dispatcher->install();

    steps_ = std::move(steps);
    answers_.clear();
    // A single deadline covers the whole session; next() checks it before every step.
    deadline_ = std::chrono::steady_clock::now() + quorv::testing::kWaitLimit;
    // run() blocks until quit() is called. The first lambda builds the three windows, and a failed
    // create_window is returned from it as the failure.
    const int status = app->run(
        [this](DesktopApp& a) -> Result<void> {
          for (const auto& w : kWindows) {
            platform::WindowSpec spec;
            spec.label = w.label;
            spec.title = w.label;
            spec.uri = w.uri;
            // Every window starts with the appearance "dark", which
            // EachWindowSeesExactlyItsObjects reads back as quorvAppearance.initial.
            spec.init_script = bridge_script(w.label, "dark");
            spec.width = 360;
            spec.height = 240;
            if (auto r = a.create_window(spec); !r) return r;
          }
          // The first step is posted to the UI loop, so it runs only after setup has returned and
          // the loop is running.
          a.post_to_ui([this, &a] { next(a, 0); });
          return {};
        },
        nullptr);
    // A zero status shows the loop ended through quit() in next().
    EXPECT_EQ(status, 0);
    // The workers are stopped only after the UI loop has ended, so a spawned body started by the
    // last step can still answer while windows exist.
    workers.stop();
    quorv::testing::remove_web_data(dir);
    return answers_;
  }

 private:
  // Runs step i and then chains to i + 1, either directly from the evaluate callback or through
  // post_to_ui. Every path ends in quit(): either after the last step or once the deadline has
  // passed.
  void next(DesktopApp& app, std::size_t i) {
    if (i == steps_.size() || std::chrono::steady_clock::now() > deadline_) {
      // A timeout names the step it stopped at; quit() still runs, so run() returns and the
      // cleanup happens.
      if (i < steps_.size()) ADD_FAILURE() << "timed out at step " << i << ": " << steps_[i].script;
      app.quit();
      return;
    }
    const Step& step = steps_[i];
    if (step.action) {
      step.action(app);
      // Posting, rather than calling next directly, lets the UI loop run between the action and
      // the following step.
      app.post_to_ui([this, &app, i] { next(app, i + 1); });
      return;
    }
    app.evaluate(step.label, step.script, [this, &app, i](Result<std::string> r) {
      // A failed evaluation becomes an "error: ..." answer, so it shows up as a mismatch in the
      // test's expectations instead of stopping the chain.
      const std::string answer = r.ok() ? *r : "error: " + r.error();
      if (steps_[i].wait_until_true && answer != "true") {
        // The sleep blocks the UI thread for 20 ms between polls; the retry is posted so that
        // evaluate callbacks are not nested inside one another.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.post_to_ui([this, &app, i] { next(app, i); });
        return;
      }
      // Only non-waiting script steps add answers, so answer indexes count those steps alone:
      // with_loaded's three waits add nothing.
      if (!steps_[i].wait_until_true) answers_.push_back(answer);
      next(app, i + 1);
    });
  }

  quorv::testing::PackedAssets assets_{{"/index.html", kIndex}, {"/spa-assets/page.js", kPage}};
  std::vector<Step> steps_;
  std::vector<std::string> answers_;
  std::chrono::steady_clock::time_point deadline_;
};

// One waiting step per window, which holds until the document is complete and page.js has set
// pageRan, so the listeners are registered before any later step runs.
std::vector<Step> loaded() {
  std::vector<Step> steps;
  for (const auto& w : kWindows) {
    steps.push_back(wait_in(w.label, "return document.readyState === 'complete' && window.pageRan === true;"));
  }
  return steps;
}

// The loaded() waits come first, followed by the given steps in order.
std::vector<Step> with_loaded(std::vector<Step> more) {
  auto steps = loaded();
  for (auto& s : more) steps.push_back(std::move(s));
  return steps;
}

// A raw call through the engine's handler, as content that bypasses the role objects would make.
std::string raw_call(const std::string& command, const std::string& argument) {
  return "try { return ['resolved', await window.webkit.messageHandlers.quorvInvoke.postMessage({ command: '" +
         command + "', argument: " + argument + " })]; } catch (e) { return ['rejected', String(e && e.message)]; }";
}

TEST(BridgeInWebViews, EachWindowSeesExactlyItsObjects) {
  BridgeSession session;
  std::vector<Step> steps = loaded();
  for (const auto& w : kWindows) {
    steps.push_back(in(w.label,
                       "return [quorvAppearance.initial, ['quorvDesktop', 'quorvQuickAdd', 'quorvMiniFocus']"
                       ".filter((n) => window[n] !== undefined), Object.isFrozen(quorvAppearance)];"));
  }
  // Exactly three answers, because the waiting steps from loaded() record none.
  const auto answers = session.run(steps);
  ASSERT_EQ(answers.size(), 3u);
  // Each window sees the initial appearance "dark", exactly one role object of its own, and a
  // frozen quorvAppearance.
  EXPECT_EQ(json::parse(answers[0]), json::parse(R"(["dark", ["quorvDesktop"], true])"));
  EXPECT_EQ(json::parse(answers[1]), json::parse(R"(["dark", ["quorvQuickAdd"], true])"));
  EXPECT_EQ(json::parse(answers[2]), json::parse(R"(["dark", ["quorvMiniFocus"], true])"));
}

TEST(BridgeInWebViews, OverwrittenObjectsKeepTheirOriginalMembers) {
  BridgeSession session;
  // A fixed accelerator lets the last element of the answer show that the call reached the real
  // bridge member and not the forged one.
  session.bodies.push_back({"get_shortcut", InlineBody([](const CommandCall&) -> Result<json> {
                              return json{{"accelerator", "Control+Alt+Space"}};
                            })});
  const auto answers = session.run(with_loaded({
      in("main",
         "const original = window.quorvDesktop;"
         "window.quorvDesktop = { getShortcut: async () => 'forged' };"
         "quorvDesktop.getShortcut = async () => 'forged';"
         "window.quorvAppearance = null;"
         "let redefined = true; try { Object.defineProperty(window, 'quorvDesktop', { value: {} }); }"
         " catch { redefined = false; }"
         "return [window.quorvDesktop === original, redefined, typeof quorvAppearance.set,"
         " await quorvDesktop.getShortcut()];"),
  }));
  ASSERT_EQ(answers.size(), 1u);
  // The reassignments leave the objects unchanged, defineProperty throws, quorvAppearance.set is
  // still a function, and getShortcut reaches the body registered above.
  EXPECT_EQ(json::parse(answers[0]), json::parse(R"([true, false, "function", {"accelerator": "Control+Alt+Space"}])"));
}

TEST(BridgeInWebViews, CommandsAreRefusedOutsideTheirRole) {
  struct Case {
    const char* label;
    const char* command;
    const char* argument;
    json expected;  // ["rejected", message] or ["resolved", answer]
  };
  // Builds the ["rejected", message] pair that raw_call returns for a refused call.
  auto rejected = [](const char* message) { return json::array({"rejected", message}); };
  const std::vector<Case> cases = {
      // The wrong window.
      {"quick-add", "login", "{}", rejected("Untrusted IPC sender")},
      {"mini-focus", "request", R"({ value: { id: 'a', path: '/api/workspace', method: 'GET' } })",
       rejected("Untrusted IPC sender")},
      {"main", "quick_hide", "{}", rejected("Untrusted IPC sender")},
      // Decoding comes first: a bad argument from the wrong window gets the argument error.
      {"quick-add", "set_update_channel", "{ value: 1 }",
       rejected("invalid args `value` for command `set_update_channel`: invalid type: integer `1`, expected a string")},
      {"main", "record_shortcut", "{ value: 'true' }",
       rejected(
           "invalid args `value` for command `record_shortcut`: invalid type: string \"true\", expected a boolean")},
      // Unknown names, exactly matched.
      {"main", "Login", "{}", rejected("command Login not found")},
      {"main", "plugin:event|emit", "{ event: 'quorv:capture', payload: {} }",
       rejected("command plugin:event|emit not found")},
      // The right window reaches the body.
      {"main", "login", "{}", json::array({"resolved", "login"})},
      {"quick-add", "quick_height", "{ value: 200 }", json::array({"resolved", "quick_height"})},
  };
  // Each case becomes one non-waiting step after the loads, so answer i belongs to case i.
  std::vector<Step> steps = loaded();
  for (const auto& c : cases) steps.push_back(in(c.label, raw_call(c.command, c.argument)));
  BridgeSession session;
  const auto answers = session.run(steps);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Failure messages name the command and the window, because the cases are checked in a loop.
    EXPECT_EQ(json::parse(answers[i]), cases[i].expected) << cases[i].command << " from " << cases[i].label;
  }
}

TEST(BridgeInWebViews, RoleObjectsAnswerValuesAndErrors) {
  BridgeSession session;
  // The body sleeps on a worker before resolving with null, so the page's promise settles only
  // after the call has gone through a spawned task.
  session.bodies.push_back({"login", SpawnedBody([](CommandCall, std::shared_ptr<Reply> reply) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(20));
                              reply->resolve(nullptr);
                            })});
  // The body rejects any text other than "dark"; a rejection must reach the page as an Error
  // carrying this message.
  session.bodies.push_back({"appearance_set", SpawnedBody([](CommandCall c, std::shared_ptr<Reply> reply) {
                              if (c.text() != "dark") return reply->reject("Invalid appearance");
                              reply->resolve(nullptr);
                            })});
  const auto answers = session.run(with_loaded({
      in("main", "return await quorvDesktop.login();"),
      in("main",
         "try { await quorvAppearance.set('sepia'); return 'resolved'; }"
         " catch (e) { return [e instanceof Error, e.message]; }"),
      in("quick-add",
         "try { await quorvAppearance.set('dark'); return 'resolved'; }"
         " catch (e) { return [e instanceof Error, e.message]; }"),
      in("mini-focus", "return [quorvMiniFocus.hide(), quorvMiniFocus.fitHeight(120)];"),
  }));
  ASSERT_EQ(answers.size(), 4u);
  // The resolved null comes back from evaluate as the text "null".
  EXPECT_EQ(answers[0], "null");
  EXPECT_EQ(json::parse(answers[1]), json::parse(R"([true, "Invalid appearance"])"));
  // quick-add asks for "dark", which the body would accept, so this rejection must come from the
  // sender check.
  EXPECT_EQ(json::parse(answers[2]), json::parse(R"([true, "Untrusted IPC sender"])"));
  // Both mini-focus calls return no promise; a returned promise would have been serialized as an
  // empty object instead of null.
  EXPECT_EQ(json::parse(answers[3]), json::parse("[null, null]"));
}

TEST(BridgeInWebViews, AWindowThatLeavesTheAppPathLosesItsCommands) {
  BridgeSession session;
  const auto answers = session.run(with_loaded({
      // Navigation away is cancelled: the window stays on its page, its commands still work.
      in("main", "location.href = 'https://example.com/app'; return 1;"),
      in("main", "await new Promise((r) => setTimeout(r, 300)); return location.href;"),
      in("main", raw_call("login", "{}")),
      // Moving its own address off the app path (same document) makes the sender check refuse it.
      in("main",
         "history.pushState(null, '', '/spa-assets/elsewhere');"
         " await new Promise((r) => setTimeout(r, 50)); return location.href;"),
      in("main", raw_call("login", "{}")),
      in("main",
         "history.pushState(null, '', '/app/settings');"
         " await new Promise((r) => setTimeout(r, 50)); return 1;"),
      in("main", raw_call("login", "{}")),
  }));
  // Seven answers: the steps answering 1 (indexes 0 and 5) are not checked.
  ASSERT_EQ(answers.size(), 7u);
  // The address is unchanged after 300 ms, so the navigation to the other origin was cancelled.
  EXPECT_EQ(json::parse(answers[1]), "app://localhost/app");
  EXPECT_EQ(json::parse(answers[2]), json::parse(R"(["resolved", "login"])"));
  // pushState changes the address within the same document, and the sender check reads that new
  // address.
  EXPECT_EQ(json::parse(answers[3]), "app://localhost/spa-assets/elsewhere");
  EXPECT_EQ(json::parse(answers[4]), json::parse(R"(["rejected", "Untrusted IPC sender"])"));
  // After moving back under /app, login works again, so the check follows the window's current
  // address on each call.
  EXPECT_EQ(json::parse(answers[6]), json::parse(R"(["resolved", "login"])"));
}

TEST(BridgeInWebViews, ShellEventsReachTheRoleObjectsOfTheirWindow) {
  BridgeSession session;
  const auto answers = session.run(with_loaded({
      act([](DesktopApp& app) {
        // Labelled emits go to one window; the mini-focus window has no settings listener, so that
        // event must leave no entry.
        app.emit("main", "quorv:settings", "null");
        app.emit("quick-add", "quorv:quick-context", R"({"workspaceId":"w","name":"On this device"})");
        app.emit("mini-focus", "quorv:settings", "null");  // not a mini-focus event: nobody listens
        // An empty label sends the event to all three windows, which each record it as
        // "appearance".
        app.emit("", "quorv:appearance-changed", "\"light\"");
      }),
      wait_in("main", "return window.seen.length >= 2;"),
      wait_in("quick-add", "return window.seen.length >= 2;"),
      wait_in("mini-focus", "return window.seen.length >= 1;"),
      in("main", "await new Promise((r) => setTimeout(r, 100)); return window.seen;"),
      in("quick-add", "return window.seen;"),
      in("mini-focus", "return window.seen;"),
  }));
  ASSERT_EQ(answers.size(), 3u);
  // Entries arrive in emit order, and the mini-focus list holds only the appearance change.
  EXPECT_EQ(json::parse(answers[0]), json::parse(R"([["settings", null], ["appearance", "light"]])"));
  EXPECT_EQ(json::parse(answers[1]),
            json::parse(R"([["context", {"workspaceId": "w", "name": "On this device"}], ["appearance", "light"]])"));
  EXPECT_EQ(json::parse(answers[2]), json::parse(R"([["appearance", "light"]])"));
}

}  // namespace
}  // namespace quorv::bridge
