// The real GTK + WebKitGTK layer with a small served page. Needs a display: run under
// scripts/test-env (make test does).
#include "platform/desktop_app.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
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

// The fixture's window: a small one showing the served page.
WindowSpec fixture_window(std::string label = "main", std::string uri = "app://localhost/app") {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.title = "fixture";
  spec.uri = std::move(uri);
  spec.width = 400;
  spec.height = 300;
  return spec;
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
          WindowSpec spec = fixture_window();
          spec.init_script = kInitScript;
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
        if (auto r = a.create_window(fixture_window()); !r) return r;
        WindowSpec panel = fixture_window("panel", "app://localhost/app/panel");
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

namespace {

// A field that takes 80 ms over every key, as a busy page does, and a button below it.
constexpr const char* kSlowKeysIndex =
    "<!doctype html><html><head><title>fixture</title><script src=\"/spa-assets/app.js\"></script></head>"
    "<body style=\"margin:0\"><input id=\"field\" style=\"position:absolute;left:0;top:0;width:200px\">"
    "<button id=\"button\" style=\"position:absolute;left:0;top:100px;width:100px;height:40px\">B</button>"
    "</body></html>";
constexpr const char* kSlowKeysScript = R"JS(
  window.servedRan = true;
  window.seen = [];
  addEventListener('keydown', (e) => {
    seen.push(e.key);
    const end = performance.now() + 80;
    while (performance.now() < end);
    lastKeyDone = performance.now();
  });
  addEventListener('mousedown', (e) => {
    seen.push('press ' + e.detail);
    window.pressGap = performance.now() - lastKeyDone;
  });
  let lastKeyDone = 0;
  addEventListener('load', () => document.getElementById('field').focus());
)JS";

GtkWidget* view_of(DesktopApp& app) {
  return gtk_bin_get_child(GTK_BIN(static_cast<GtkWidget*>(app.native_window("main"))));
}

// Queues an event as the display would deliver it.
void put_key(GtkWidget* view, GdkEventType type, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkEvent* e = gdk_event_new(type);
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view))));
  e->key.time = GDK_CURRENT_TIME;
  e->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0) {
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  const gunichar c = gdk_keyval_to_unicode(keyval);
  gchar text[8] = {};
  e->key.length = c ? g_unichar_to_utf8(c, text) : 0;
  e->key.string = g_strdup(text);
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gdk_display_put_event(display, e);
  gdk_event_free(e);
}

void put_button(GtkWidget* view, GdkEventType type, double x, double y) {
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkWindow* window = gtk_widget_get_window(view);
  GdkEvent* e = gdk_event_new(type);
  e->button.window = GDK_WINDOW(g_object_ref(window));
  e->button.time = GDK_CURRENT_TIME;
  e->button.x = x;
  e->button.y = y;
  gint ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  e->button.x_root = ox + x;
  e->button.y_root = oy + y;
  e->button.button = 1;
  if (type == GDK_BUTTON_RELEASE) e->button.state = GDK_BUTTON1_MASK;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  gdk_display_put_event(display, e);
  gdk_event_free(e);
}

}  // namespace

// WebKit hands a page its keys one at a time, each once the page is done with the one before,
// but a press of the mouse at once: a click right after typing into a busy page reached it ahead
// of the last keys, and the end of a task's title went into the note the click opened.
TEST(DesktopApp, InputReachesABusyPageInTheOrderItWasMade) {
  struct Case {
    const char* name;
    std::vector<std::string> input;  // a letter is a key; "click", or "double" for a double click
    json seen;
  };
  const std::vector<Case> cases = {
      {"keys then a click", {"a", "b", "c", "d", "click"}, {"a", "b", "c", "d", "press 1"}},
      {"keys typed after the click stay after it", {"a", "b", "click", "c", "d"}, {"a", "b", "press 1", "c", "d"}},
      {"a double click stays a double click", {"a", "b", "c", "double"}, {"a", "b", "c", "press 1", "press 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageSession session(nullptr, {{"/index.html", kSlowKeysIndex}, {"/spa-assets/app.js", kSlowKeysScript}});
    int step = 0;
    const auto answers = session.run(
        {
            kLoaded,
            {"return document.activeElement.id;"},
            {"return seen.length >= " + std::to_string(c.seen.size()) + ";", true},
            // A moment for anything out of order, or a marker key the page should never see.
            {"await new Promise((r) => setTimeout(r, 300)); return [seen, pressGap];"},
        },
        [&](DesktopApp& app) {
          if (++step != 2) return;
          GtkWidget* view = view_of(app);
          gtk_widget_grab_focus(view);
          for (const auto& input : c.input) {
            if (input == "click" || input == "double") {
              put_button(view, GDK_BUTTON_PRESS, 50, 120);
              put_button(view, GDK_BUTTON_RELEASE, 50, 120);
            }
            if (input == "double") {
              put_button(view, GDK_BUTTON_PRESS, 50, 120);
              put_button(view, GDK_2BUTTON_PRESS, 50, 120);
              put_button(view, GDK_BUTTON_RELEASE, 50, 120);
            }
            if (input.size() == 1) {
              const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(input[0]));
              put_key(view, GDK_KEY_PRESS, keyval);
              put_key(view, GDK_KEY_RELEASE, keyval);
            }
          }
        });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(json::parse(answers[0]), "field");
    const auto result = json::parse(answers[1]);
    EXPECT_EQ(result[0], c.seen);
    // Let go once the page had the keys, not held to the time limit (1.5 s) for a marker that
    // never came back.
    EXPECT_LT(result[1].get<double>(), 1000) << "ms from the last key to the press";
  }
}

// Runs fn on the GTK thread after ms milliseconds.
void after(guint ms, std::function<void()> fn) {
  using Fn = std::function<void()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

// A page stuck on a key never takes the ones behind it; a click waiting for it goes on once WebKit
// finds the page not answering, well before the limit for a page that is only slow (10 s).
TEST(DesktopApp, AClickDoesNotWaitLongForAPageThatStoppedAnswering) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs a display: run under scripts/test-env";
  using Clock = std::chrono::steady_clock;
  constexpr const char* kStuck =
      "window.servedRan = true;"
      "addEventListener('keydown', () => { const end = performance.now() + 60000; while (performance.now() < end); });";
  quorv::testing::PackedAssets assets{{"/index.html", kSlowKeysIndex}, {"/spa-assets/app.js", kStuck}};
  const std::string dir = make_temp_dir();
  auto app = DesktopApp::create(fixture_options(dir, assets));
  std::optional<Clock::time_point> clicked, pressed;
  const auto deadline = Clock::now() + quorv::testing::kWaitLimit;
  std::function<void(DesktopApp&)> wait_for_press = [&](DesktopApp& a) {
    if (!pressed && Clock::now() < deadline) {
      after(50, [&] { wait_for_press(a); });
      return;
    }
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_of(a)));
    a.quit();
  };
  std::function<void(DesktopApp&)> wait_for_page = [&](DesktopApp& a) {
    a.evaluate(
        "main", "return document.readyState === 'complete' && window.servedRan === true;", [&](Result<std::string> r) {
          if (!(r.ok() && *r == "true")) {
            if (Clock::now() > deadline)
              a.quit();
            else
              after(20, [&] { wait_for_page(a); });
            return;
          }
          GtkWidget* view = view_of(a);
          // Ahead of WebKit's own handler: the press reaching the view at all.
          g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer at) -> gboolean {
                             auto& seen = *static_cast<std::optional<Clock::time_point>*>(at);
                             if (!seen) seen = Clock::now();
                             return GDK_EVENT_PROPAGATE;
                           }),
                           &pressed);
          gtk_widget_grab_focus(view);
          put_key(view, GDK_KEY_PRESS, GDK_KEY_a);
          put_key(view, GDK_KEY_RELEASE, GDK_KEY_a);
          put_button(view, GDK_BUTTON_PRESS, 50, 120);
          put_button(view, GDK_BUTTON_RELEASE, 50, 120);
          clicked = Clock::now();
          wait_for_press(a);
        });
  };
  const int status = app->run(
      [&](DesktopApp& a) -> Result<void> {
        if (auto r = a.create_window(fixture_window()); !r) return r;
        a.post_to_ui([&] { wait_for_page(a); });
        return {};
      },
      nullptr);
  EXPECT_EQ(status, 0);
  quorv::testing::remove_web_data(dir);
  ASSERT_TRUE(clicked.has_value()) << "the page never loaded";
  ASSERT_TRUE(pressed.has_value()) << "the press never reached the view";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(*pressed - *clicked).count(), 8000);
}
