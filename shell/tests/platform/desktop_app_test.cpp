// The real GTK + WebKitGTK layer with a small served page. Needs a display: run under
// scripts/test-env (make test does).
#include "platform/desktop_app.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/rendering.hpp"
#include "runtime/runtime.hpp"
#include "support/app_options.hpp"
#include "support/packed_assets.hpp"
#include "support/processes.hpp"
#include "support/wait_limit.hpp"
#include "support/web_data.hpp"

using nlohmann::json;
using quorv::Result;
using quorv::platform::AppOptions;
using quorv::platform::Asset;
using quorv::platform::DesktopApp;
using quorv::platform::InvokeCall;
using quorv::platform::Responder;
using quorv::platform::WindowSpec;

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self' ipc:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The page: one inline script the policy must stop, one served script it must let run.
constexpr const char* kIndex =
    "<!doctype html><html><head><title>fixture</title>"
    "<script>window.inlineRan = true;</script>"
    "<script src=\"/spa-assets/app.js\"></script></head>"
    "<body><p id=\"text\">hello</p></body></html>";
constexpr const char* kScript = "window.servedRan = true;";

// A page built in chunks: a classic script ahead of the entry module, and a chunk the entry
// imports only when it is needed, as the build splits the pages that a start does not show.
constexpr const char* kChunkedIndex =
    "<!doctype html><html><head><script src=\"/spa-public/early.js\"></script>"
    "<script type=\"module\" crossorigin src=\"/spa-assets/entry-abc.js\"></script></head><body></body></html>";
constexpr const char* kEarly = "window.early = 'classic';";
constexpr const char* kEntry = "window.later = () => import('/spa-assets/Page-def.js').then((m) => m.page);";
constexpr const char* kLazyChunk = "export const page = window.early + ' then lazy';";

// What a window gets at document start: invoke turning a refusal text into an Error, and the
// event receiver recording what arrives.
constexpr const char* kInitScript = R"JS(
  window.received = [];
  window.invoke = (command, argument) =>
    window.webkit.messageHandlers.quorvInvoke.postMessage({ command, argument }).catch((e) => {
      throw typeof e === 'string' ? new Error(e) : e;
    });
  Object.defineProperty(globalThis, Symbol.for('quorv.event'), {
    value: (event, payload) => window.received.push([event, payload]),
  });
)JS";

std::string make_temp_dir() {
  char dir_template[] = "/tmp/quorv-platform-XXXXXX";
  return mkdtemp(dir_template);
}

// A private application serving these files, its website data in dir.
AppOptions fixture_options(const std::string& dir, const quorv::testing::PackedAssets& assets) {
  return quorv::testing::test_app_options("app.quorvanel.platformtest", dir, assets, kCsp);
}

// Runs the application on this thread and feeds it a list of scripts, one after the other; each
// answer (JSON text, or "error: ..." ) is collected. A wait step repeats until it answers true.
struct Step {
  std::string script;
  bool wait_until_true = false;
};

class PageSession {
 public:
  explicit PageSession(quorv::platform::InvokeHandler handler) : handler_(std::move(handler)) {}
  PageSession(quorv::platform::InvokeHandler handler, std::initializer_list<std::pair<std::string, std::string>> files)
      : assets_(files), handler_(std::move(handler)) {}

  std::vector<std::string> run(std::vector<Step> steps, std::function<void(DesktopApp&)> between = nullptr) {
    if (!std::getenv("DISPLAY")) {
      ADD_FAILURE() << "needs a display: run under scripts/test-env";
      return {};
    }
    const std::string dir = make_temp_dir();
    auto app = DesktopApp::create(fixture_options(dir, assets_));
    app->set_invoke_handler(handler_);
    steps_ = std::move(steps);
    between_ = std::move(between);
    answers_.clear();
    deadline_ = std::chrono::steady_clock::now() + quorv::testing::kWaitLimit;
    const int status = app->run(
        [this](DesktopApp& a) -> Result<void> {
          WindowSpec spec;
          spec.label = "main";
          spec.title = "fixture";
          spec.uri = "app://localhost/app";
          spec.init_script = kInitScript;
          spec.width = 400;
          spec.height = 300;
          if (auto r = a.create_window(spec); !r) return r;
          a.post_to_ui([this, &a] { next(a, 0); });
          return {};
        },
        nullptr);
    EXPECT_EQ(status, 0);
    quorv::testing::remove_web_data(dir);
    return answers_;
  }

 private:
  void next(DesktopApp& app, std::size_t i) {
    if (i == steps_.size() || std::chrono::steady_clock::now() > deadline_) {
      if (i < steps_.size()) ADD_FAILURE() << "timed out at step " << i << ": " << steps_[i].script;
      app.quit();
      return;
    }
    app.evaluate("main", steps_[i].script, [this, &app, i](Result<std::string> r) {
      const std::string answer = r.ok() ? *r : "error: " + r.error();
      if (steps_[i].wait_until_true && answer != "true") {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.post_to_ui([this, &app, i] { next(app, i); });
        return;
      }
      if (!steps_[i].wait_until_true) answers_.push_back(answer);
      if (between_) between_(app);
      next(app, i + 1);
    });
  }

  quorv::testing::PackedAssets assets_{{"/index.html", kIndex}, {"/spa-assets/app.js", kScript}};
  quorv::platform::InvokeHandler handler_;
  std::vector<Step> steps_;
  std::function<void(DesktopApp&)> between_;
  std::vector<std::string> answers_;
  std::chrono::steady_clock::time_point deadline_;
};

const Step kLoaded{"return document.readyState === 'complete' && window.servedRan === true;", true};

}  // namespace

TEST(DesktopApp, ServedPageRunsItsScriptButNotInlineOnesAndAnswersFetches) {
  PageSession session(nullptr);
  const auto answers = session.run({
      kLoaded,
      {"return [window.inlineRan === undefined, window.servedRan, document.getElementById('text').textContent];"},
      {"return (await fetch('/spa-assets/missing.js')).status;"},
      {"const r = await fetch('/app/settings'); return [r.status, (await r.text()).includes('fixture')];"},
      {"return location.href;"},
  });
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(json::parse(answers[0]), json::parse(R"([true, true, "hello"])"));
  EXPECT_EQ(answers[1], "404");
  EXPECT_EQ(json::parse(answers[2]), json::parse("[200, true]"));
  EXPECT_EQ(json::parse(answers[3]), "app://localhost/app");
}

TEST(DesktopApp, AModuleLoadsAChunkOnDemandUnderThePolicy) {
  PageSession session(nullptr, {{"/index.html", kChunkedIndex},
                                {"/spa-public/early.js", kEarly},
                                {"/spa-assets/entry-abc.js", kEntry},
                                {"/spa-assets/Page-def.js", kLazyChunk}});
  const auto answers = session.run({
      {"return document.readyState === 'complete' && typeof window.later === 'function';", true},
      {"return await window.later();"},
  });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(json::parse(answers[0]), "classic then lazy");
}

namespace {

// A page that preloads what it uses, as the build writes it: a chunk the entry imports, a style
// sheet and the font the sheet uses.
constexpr const char* kPreloadingIndex =
    "<!doctype html><html><head>"
    "<link rel=\"preload\" href=\"/spa-public/face.ttf\" as=\"font\" type=\"font/ttf\" crossorigin>"
    "<script type=\"module\" crossorigin src=\"/spa-assets/entry-abc.js\"></script>"
    "<link rel=\"modulepreload\" crossorigin href=\"/spa-assets/shared-ghi.js\">"
    "<link rel=\"stylesheet\" crossorigin href=\"/spa-assets/style-jkl.css\">"
    "</head><body><p>text</p></body></html>";
constexpr const char* kImportingEntry = "import { shared } from '/spa-assets/shared-ghi.js'; window.shared = shared;";
constexpr const char* kSharedChunk = "export const shared = 'from the chunk';";
constexpr const char* kFaceSheet =
    "@font-face { font-family: Face; src: url('/spa-public/face.ttf') format('truetype'); } p { font-family: Face; }";

void count_served(const gchar*, GLogLevelFlags, const gchar* message, gpointer counts) {
  std::string_view text = message;
  if (text.starts_with("served ")) ++(*static_cast<std::map<std::string, int>*>(counts))[std::string(text.substr(7))];
}

}  // namespace

TEST(DesktopApp, EachFileAPagePreloadsIsServedOnceNotAgainWhenUsed) {
  std::map<std::string, int> served;
  const guint handler = g_log_set_handler(quorv::platform::kAssetLogDomain, G_LOG_LEVEL_DEBUG, count_served, &served);
  PageSession session(nullptr, {{"/index.html", kPreloadingIndex},
                                {"/spa-assets/entry-abc.js", kImportingEntry},
                                {"/spa-assets/shared-ghi.js", kSharedChunk},
                                {"/spa-assets/style-jkl.css", kFaceSheet},
                                {"/spa-public/face.ttf", "not really a font"}});
  const auto answers = session.run({
      {"return document.readyState === 'complete' && window.shared === 'from the chunk';", true},
      // The face is asked for once the text is laid out in it; its load ends, failed or not.
      {"await document.fonts.load('16px Face').catch(() => []); return document.fonts.status;"},
  });
  g_log_remove_handler(quorv::platform::kAssetLogDomain, handler);
  ASSERT_EQ(answers.size(), 1u);
  const std::map<std::string, int> once{{"/app", 1},
                                        {"/spa-assets/entry-abc.js", 1},
                                        {"/spa-assets/shared-ghi.js", 1},
                                        {"/spa-assets/style-jkl.css", 1},
                                        {"/spa-public/face.ttf", 1}};
  EXPECT_EQ(served, once);
}

namespace {

// The names of the threads of this process's web processes.
std::vector<std::string> web_process_threads() {
  std::vector<std::string> names;
  for (pid_t pid : quorv::testing::descendants(getpid())) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::ifstream comm(proc / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with("WebKitWebProces")) continue;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec)) {
      std::ifstream thread(task.path() / "comm");
      if (std::getline(thread, name)) names.push_back(name);
    }
  }
  return names;
}

}  // namespace

// Without a GPU the only OpenGL is a software one, and compositing through it costs threads,
// memory and whole-window redraws; a window whose page shares another's web process (the panels)
// must draw without it, as the other does.
TEST(DesktopApp, AWindowSharingAnotherWebProcessDrawsWithoutSoftwareOpenGlWhereThereIsNoGpu) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs a display: run under scripts/test-env";
  if (quorv::platform::has_render_node()) GTEST_SKIP() << "this machine has a GPU the pages may use";
  quorv::testing::PackedAssets assets{{"/index.html", "<!doctype html><title>fixture</title><p>text</p>"}};
  const std::string dir = make_temp_dir();
  auto app = DesktopApp::create(fixture_options(dir, assets));
  bool both_loaded = false;
  std::vector<std::string> threads;
  const auto deadline = std::chrono::steady_clock::now() + quorv::testing::kWaitLimit;
  std::function<void(DesktopApp&)> poll = [&](DesktopApp& a) {
    a.evaluate("panel", "return document.readyState === 'complete';", [&](Result<std::string> r) {
      if (r.ok() && *r == "true") {
        both_loaded = true;
        threads = web_process_threads();
        a.quit();
      } else if (std::chrono::steady_clock::now() > deadline) {
        a.quit();
      } else {
        a.post_to_ui([&] { poll(a); });
      }
    });
  };
  const int status = app->run(
      [&](DesktopApp& a) -> Result<void> {
        WindowSpec main;
        main.label = "main";
        main.title = "fixture";
        main.uri = "app://localhost/app";
        main.width = 400;
        main.height = 300;
        if (auto r = a.create_window(main); !r) return r;
        WindowSpec panel = main;
        panel.label = "panel";
        panel.uri = "app://localhost/app/panel";
        panel.visible = false;
        panel.share_process_with = "main";
        if (auto r = a.create_window(panel); !r) return r;
        a.post_to_ui([&] { poll(a); });
        return {};
      },
      nullptr);
  EXPECT_EQ(status, 0);
  quorv::testing::remove_web_data(dir);
  ASSERT_TRUE(both_loaded);
  EXPECT_FALSE(threads.empty());
  for (const auto& name : threads) {
    EXPECT_FALSE(name.starts_with("llvmpipe") || name.find("Compositor") != std::string::npos) << name;
  }
}

TEST(DesktopApp, InvokeAnswersAValueFromAWorkerOrAnErrorWithTheText) {
  quorv::runtime::Runtime workers(2);
  std::vector<InvokeCall> seen;
  PageSession session([&](InvokeCall call, std::shared_ptr<Responder> reply) {
    seen.push_back(call);
    if (call.command == "echo") {
      // Answered later, from another thread, as a spawned command would.
      workers.spawn([call, reply] {
        reply->resolve(json{{"argument", json::parse(call.argument_json)}, {"label", call.window_label}}.dump());
      });
    } else if (call.command == "refuse") {
      reply->reject("Untrusted IPC sender");
    } else if (call.command == "bad_json") {
      reply->resolve("{not json");
    }
    // anything else: the responder is dropped without an answer
  });
  const auto answers = session.run({
      kLoaded,
      {"return await window.invoke('echo', { value: ['x', 1, null] });"},
      {"try { await window.invoke('refuse', {}); return 'resolved'; }"
       " catch (e) { return [e instanceof Error, e.message]; }"},
      {"try { await window.invoke('forgotten', {}); return 'resolved'; } catch (e) { return e.message; }"},
      {"try { await window.invoke('bad_json', {}); return 'resolved'; } catch (e) { return e.message; }"},
      {"return await window.invoke('plugin:window|start_dragging', {});"},
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(json::parse(answers[0]), json::parse(R"({"argument": {"value": ["x", 1, null]}, "label": "main"})"));
  EXPECT_EQ(json::parse(answers[1]), json::parse(R"([true, "Untrusted IPC sender"])"));
  EXPECT_EQ(json::parse(answers[2]), "The command ended without an answer");
  EXPECT_EQ(json::parse(answers[3]), "The command answered invalid JSON");
  EXPECT_EQ(answers[4], "null");
  // The engine answers the drag itself; everything else reaches the handler with its window.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].window_uri, "app://localhost/app");
  EXPECT_EQ(seen[0].command, "echo");
}

TEST(DesktopApp, EventsArriveAsDataForTheNamedWindowOrAll) {
  // A payload that would break out of any script source it were spliced into.
  const std::string payload = json{{"text", "');alert(1);//</script>\u2028"}}.dump();
  bool sent = false;
  PageSession session(nullptr);
  const auto answers = session.run(
      {
          kLoaded,
          {"return 1;"},
          {"return window.received.length >= 3;", true},
          {"return window.received;"},
      },
      [&](DesktopApp& app) {
        if (sent) return;
        sent = true;
        app.emit("main", "quorv:one", payload);
        app.emit("quick-add", "quorv:elsewhere", "1");
        app.emit("", "quorv:all", "null");
        app.emit("main", "quorv:two", "[1,2]");
      });
  ASSERT_EQ(answers.size(), 2u);
  const auto received = json::parse(answers[1]);
  EXPECT_EQ(received, json::array({json::array({"quorv:one", payload}), json::array({"quorv:all", "null"}),
                                   json::array({"quorv:two", "[1,2]"})}));
}

TEST(DesktopApp, NavigationAwayFromTheAppIsRefused) {
  PageSession session(nullptr);
  const auto answers = session.run({
      kLoaded,
      {"location.href = 'https://example.com/'; return 1;"},
      {"await new Promise((r) => setTimeout(r, 300)); return location.href;"},
      {"return window.open('app://localhost/app') === null;"},
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(json::parse(answers[1]), "app://localhost/app");
  EXPECT_EQ(answers[2], "true");
}

TEST(DesktopApp, WindowUriIsReadableFromAnyThread) {
  std::optional<std::string> from_worker;
  std::optional<std::string> missing = "unset";
  PageSession session(nullptr);
  session.run({kLoaded, {"return 1;"}}, [&](DesktopApp& app) {
    std::thread t([&] {
      from_worker = app.window_uri("main");
      missing = app.window_uri("mini-focus");
    });
    t.join();
  });
  EXPECT_EQ(from_worker, "app://localhost/app");
  EXPECT_EQ(missing, std::nullopt);
}

TEST(DesktopApp, WorkersWaitForWorkDoneOnTheGtkThread) {
  quorv::runtime::Runtime workers(1);
  std::optional<bool> ran_on_ui;
  std::string refused;
  PageSession session(nullptr);
  bool asked = false;
  session.run({kLoaded, {"return 1;"}}, [&](DesktopApp& app) {
    if (asked) return;
    asked = true;
    // From the GTK thread itself waiting would deadlock: refused at once.
    auto here = quorv::runtime::call_on_ui<int>(app.ui_queue(), [] { return 1; });
    refused = here.ok() ? "" : here.error();
    // From a worker: the answer comes back once the loop has run the work. The loop keeps
    // running while the worker waits, so this is checked after the session ends.
    workers.spawn([&app, &ran_on_ui, q = app.ui_queue()] {
      auto r = quorv::runtime::call_on_ui<bool>(q, [&app] { return app.on_ui_thread(); });
      if (r.ok()) ran_on_ui = *r;
    });
  });
  workers.stop();
  EXPECT_EQ(refused, quorv::runtime::kWaitOnUiThread);
  EXPECT_EQ(ran_on_ui, true);
}
