// Quick add as a user meets it in the real binary on an X display: the global shortcut (key
// presses from xdotool reach the desktop, not the page), the panel's own view, the relay into the
// main window's list, the shortcut chosen in settings across restarts, and a hidden main window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::run_capture;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;
using quorv::e2e::xdotool;

namespace {

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";
// The panel holds the keyboard and its text field has it.
constexpr const char* kPanelFocused =
    "return document.hasFocus() && document.visibilityState === 'visible' &&"
    " document.activeElement?.getAttribute('aria-label') === 'Task title';";
constexpr const char* kPanelHidden = "return document.visibilityState === 'hidden';";

// Sets up the guest workspace through the first-run flow, with one task, and opens the list.
void onboard(Session& s) {
  s.switch_to_page("main");
  s.wait_until(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('skip to my brain dump'));");
  s.execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('skip to my brain dump')).click(); "
      "return null;");
  s.wait_until("return !!document.querySelector('#brain-dump');");
  s.execute(
      "const field = document.querySelector('#brain-dump');"
      "Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, 'Water the plants');"
      "field.dispatchEvent(new Event('input', { bubbles: true }));"
      "return null;");
  s.wait_until("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Add' && !b.disabled);");
  s.execute("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Add').click(); return null;");
  s.wait_until(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Add 1 to my list' && "
      "!b.disabled);");
  s.execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Add 1 to my list').click(); return "
      "null;");
  s.wait_until("return document.body.textContent.includes('Your list is ready.');");
  s.wait_until(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Add more first' && "
      "!b.disabled);");
  s.execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Add more first').click(); return null;");
  s.wait_until("return location.pathname.endsWith('/list') && document.body.textContent.includes('Water the plants');");
}

// Waits until the panel has a configured context from the main window.
void await_context(Session& s) {
  s.switch_to_page("/app/quick-add");
  s.wait_until(
      "return document.body.textContent.includes('End of list · On this device') &&"
      " !document.body.textContent.includes('Open Quorvanel to finish setup');");
}

// Presses the keys, then waits for the panel to be focused (true) or to stay hidden (false). A busy
// machine may take a while to show it; a panel that does not come says how it was left.
bool press_opens_panel(Session& s, const std::string& keys, int wait_ms = 10000) {
  s.switch_to_page("/app/quick-add");
  xdotool({"key", keys});
  try {
    s.wait_until(kPanelFocused, wait_ms);
    return true;
  } catch (const std::exception&) {
    std::cerr << "after " << keys << " the panel is "
              << s.execute(
                     "return JSON.stringify({ visibility: document.visibilityState, focused: document.hasFocus(),"
                     " active: document.activeElement?.outerHTML.slice(0, 80) ?? null });")
              << "\n";
    return false;
  }
}

void hide_panel(Session& s) {
  s.switch_to_page("/app/quick-add");
  xdotool({"key", "Escape"});
  s.wait_until(kPanelHidden, 5000);
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};

// The quick-add panel's X window: the mapped window of the product that is a utility window.
std::string panel_window() {
  std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "^Quorvanel$"}));
  for (std::string id; std::getline(found, id);) {
    if (run_capture({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).find("UTILITY") != std::string::npos) return id;
  }
  throw std::runtime_error("no quick-add panel on the display");
}

// What the X server holds for the window: its place and size, less the part GTK draws around it
// for a shadow (there is none without a compositor).
Frame frame_of(const std::string& window) {
  Frame f;
  std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(shell, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key != "X" && key != "Y" && key != "WIDTH" && key != "HEIGHT") continue;
    const int value = std::stoi(line.substr(eq + 1));
    (key == "X" ? f.x : key == "Y" ? f.y : key == "WIDTH" ? f.width : f.height) = value;
  }
  const std::string extents = run_capture({"xprop", "-id", window, "_GTK_FRAME_EXTENTS"});
  if (const auto eq = extents.find('='); eq != std::string::npos) {
    int left = 0, right = 0, top = 0, bottom = 0;
    char comma = 0;
    std::istringstream in(extents.substr(eq + 1));
    in >> left >> comma >> right >> comma >> top >> comma >> bottom;
    f = {f.x + left, f.y + top, f.width - left - right, f.height - top - bottom};
  }
  return f;
}

// The size limits the window manager is given, as "min WxH max WxH".
std::string size_hints(const std::string& window) {
  const std::string hints = run_capture({"xprop", "-id", window, "WM_NORMAL_HINTS"});
  auto size_after = [&](const std::string& label) {
    const auto at = hints.find(label);
    if (at == std::string::npos) return std::string("none");
    std::istringstream in(hints.substr(at + label.size()));
    std::string w, by, h;
    in >> w >> by >> h;
    return w + "x" + h;
  };
  return "min " + size_after("minimum size:") + " max " + size_after("maximum size:");
}

// The height the panel's page asks for: its content plus the page's spacing, kept in 160 to 480.
int asked_height(Session& s) {
  return s
      .execute(
          "const content = document.querySelector('main[data-view=\"QuickAddWindow\"] > div');"
          "return Math.min(480, Math.max(160, Math.ceil(content.getBoundingClientRect().height) + 32));")
      .get<int>();
}

// Waits until the X window is as high as the page asks and answers its frame; a panel that does
// not get there is answered as it was left, for the assertions to show.
Frame fitted_frame(Session& s, const std::string& window) {
  Frame f;
  for (int attempt = 0; attempt < 100; ++attempt) {
    f = frame_of(window);
    if (f.height == asked_height(s)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return f;
}

// Colours (hex) of the panel's edge, of what lies just outside it and of the panel just inside,
// at the middle of each side, from a picture of the whole display.
struct EdgeSample {
  std::string side, edge, behind, inside;
};
std::vector<EdgeSample> edge_samples(const std::string& picture, const Frame& f) {
  const int mx = f.x + f.width / 2, my = f.y + f.height / 2;
  const int right = f.x + f.width - 1, bottom = f.y + f.height - 1;
  struct Probe {
    const char* side;
    int ex, ey, bx, by, ix, iy;
  };
  const std::vector<Probe> probes{{"left", f.x, my, f.x - 1, my, f.x + 4, my},
                                  {"right", right, my, right + 1, my, right - 4, my},
                                  {"top", mx, f.y, mx, f.y - 1, mx, f.y + 4},
                                  {"bottom", mx, bottom, mx, bottom + 1, mx, bottom - 4}};
  std::string format;
  for (const auto& p : probes) {
    for (auto [x, y] : {std::pair{p.ex, p.ey}, std::pair{p.bx, p.by}, std::pair{p.ix, p.iy}}) {
      format += "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}] ";
    }
  }
  std::istringstream colours(run_capture({"convert", picture, "-format", format, "info:"}));
  std::vector<EdgeSample> out;
  for (const auto& p : probes) {
    EdgeSample e{p.side, "", "", ""};
    colours >> e.edge >> e.behind >> e.inside;
    out.push_back(e);
  }
  return out;
}

json shortcut_of(Session& s) {
  s.switch_to_page("main");
  return s.execute_async("quorvDesktop.getShortcut().then(done, (e) => done(e.message))");
}

}  // namespace

TEST(QuickAdd, TheShortcutOpensThePanelFocusedAndItsLinesLandInTheMainWindow) {
  Session s;
  s.wait_until(kFirstRender);
  onboard(s);
  await_context(s);
  EXPECT_TRUE(s.execute(kPanelHidden).get<bool>());

  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));
  xdotool({"type", "--delay", "20", "Call mum fri"});
  xdotool({"key", "shift+Return"});
  xdotool({"type", "--delay", "20", "Milk"});
  s.wait_until("return document.body.textContent.includes('Add 1 · Later 1');");
  xdotool({"key", "Return"});
  s.wait_until(kPanelHidden, 15000);
  EXPECT_EQ(s.execute("return document.querySelector('[aria-label=\"Task title\"]').value"), "");

  s.switch_to_page("main");
  s.wait_until("return document.body.textContent.includes('Milk');");
  EXPECT_FALSE(s.execute("return document.querySelector('main').textContent.includes('Call mum')").get<bool>())
      << "the scheduled line is not on the list";
  s.execute("document.querySelector('a[href$=\"/coming-up\"]').click(); return null;");
  s.wait_until("return location.pathname.endsWith('/coming-up') && document.body.textContent.includes('Call mum');");

  // A second press while the panel is up puts it away; the next brings it back with the field focused.
  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));
  xdotool({"key", "ctrl+alt+space"});
  s.wait_until(kPanelHidden, 5000);
  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));

  // The shortcut hides the panel before the page has answered for the modifiers held with it (the
  // page is kept busy here so it always answers late); the next show still takes every key.
  s.execute("setTimeout(() => { const end = Date.now() + 600; while (Date.now() < end); }, 0); return null;");
  xdotool({"key", "ctrl+alt+space"});
  s.wait_until(kPanelHidden, 5000);
  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));

  // Put away with Escape, the next show takes every key typed into it.
  hide_panel(s);
  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));
  xdotool({"type", "--delay", "20", "Eggs"});
  const std::string field = "document.querySelector('[aria-label=\"Task title\"]').value";
  s.wait_until("return " + field + ".length >= 4;", 5000);
  EXPECT_EQ(s.execute("return " + field), "Eggs");
}

TEST(QuickAdd, ThePanelIsAsHighAsItsContentAndShowsItsEdgeInBothThemes) {
  Session s;
  s.wait_until(kFirstRender);
  onboard(s);
  await_context(s);
  ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));
  const std::string window = panel_window();

  // One line: 560 wide and as high as the content asks, which the window manager is told too.
  xdotool({"type", "--delay", "20", "Buy milk"});
  const Frame one = fitted_frame(s, window);
  EXPECT_EQ(one.width, 560);
  EXPECT_EQ(one.height, asked_height(s));
  EXPECT_GE(one.height, 160);
  EXPECT_LE(one.height, 240) << "a one-line capture leaves no blank panel under it";
  EXPECT_EQ(size_hints(window), "min 560x" + std::to_string(one.height) + " max 560x" + std::to_string(one.height));

  // A second line makes it taller; taking it away brings it back.
  xdotool({"key", "shift+Return"});
  xdotool({"type", "--delay", "20", "Call mum"});
  s.wait_until("return document.querySelector('[aria-label=\"Task title\"]').rows === 2;", 5000);
  const Frame two = fitted_frame(s, window);
  EXPECT_EQ(two.width, 560);
  EXPECT_EQ(two.height, asked_height(s));
  EXPECT_GT(two.height, one.height);
  EXPECT_EQ(size_hints(window), "min 560x" + std::to_string(two.height) + " max 560x" + std::to_string(two.height));
  xdotool({"key", "--repeat", "9", "BackSpace"});
  s.wait_until("return document.querySelector('[aria-label=\"Task title\"]').rows === 1;", 5000);
  EXPECT_EQ(fitted_frame(s, window).height, one.height);

  // The edge differs from whatever lies behind the panel and from the panel's own background.
  for (const std::string theme : {"light", "dark"}) {
    s.switch_to_page("main");
    ASSERT_EQ(s.execute_async("quorvAppearance.set(arguments[0]).then(() => done('set'), (e) => done(e.message));",
                              json::array({theme})),
              "set");
    s.switch_to_page("/app/quick-add");
    s.wait_until(std::string("return document.documentElement.classList.contains('dark') === ") +
                 (theme == "dark" ? "true" : "false") + ";");
    if (s.execute(kPanelHidden).get<bool>()) {
      ASSERT_TRUE(press_opens_panel(s, "ctrl+alt+space"));
    }
    // Let the new colours reach the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Frame f = fitted_frame(s, window);
    const std::string picture = "/tmp/quorv-e2e-quick-add-edge-" + theme + "-" + std::to_string(::getpid()) + ".png";
    run_capture({"import", "-display", std::getenv("DISPLAY"), "-window", "root", picture});
    std::cout << "[ picture ] " << theme << " panel at " << f.x << "," << f.y << " " << f.width << "x" << f.height
              << ": " << picture << "\n";
    for (const auto& e : edge_samples(picture, f)) {
      EXPECT_NE(e.edge, e.behind) << theme << " " << e.side << " edge blends into what is behind the panel";
      EXPECT_NE(e.edge, e.inside) << theme << " " << e.side << " edge blends into the panel";
    }
  }
}

TEST(QuickAdd, AShortcutChosenInSettingsIsRegisteredSurvivesARestartAndNullRemovesIt) {
  const auto data = std::filesystem::temp_directory_path() / ("quorv-e2e-shortcut-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  SessionOptions options;
  options.data_home = data;
  {
    Session s(options);
    s.wait_until(kFirstRender);
    s.switch_to_page("main");
    EXPECT_EQ(shortcut_of(s), (json{{"accelerator", "Control+Alt+Space"}}));
    // The settings button opens the dialog with this event; recording takes the physical keys.
    s.execute("window.dispatchEvent(new Event('quorv-shortcut-settings')); return null;");
    s.wait_until("return !!document.querySelector('[aria-label=\"Record quick add shortcut\"]');");
    const std::string record = "[aria-label=\"Record quick add shortcut\"]";
    auto record_keys = [&](const char* keys, const std::string& shown) {
      s.switch_to_page("main");
      s.click(s.find(record));
      s.wait_until("return document.querySelector('" + record + "').textContent.includes('Press a shortcut');");
      xdotool({"key", keys});
      s.wait_until("return document.querySelector('" + record + "').textContent === '" + shown + "';");
    };
    // While recording, the current shortcut reaches the dialog instead of opening quick add.
    record_keys("ctrl+alt+space", "Ctrl+Alt+Space");
    s.switch_to_page("/app/quick-add");
    EXPECT_TRUE(s.execute(kPanelHidden).get<bool>());
    record_keys("ctrl+shift+k", "Ctrl+Shift+K");
    EXPECT_EQ(shortcut_of(s), (json{{"accelerator", "Control+Shift+K"}}));
    EXPECT_TRUE(press_opens_panel(s, "ctrl+shift+k"));
    hide_panel(s);
    EXPECT_FALSE(press_opens_panel(s, "ctrl+alt+space", 5000));
    s.close();
  }
  {
    Session s(options);
    s.wait_until(kFirstRender);
    EXPECT_EQ(shortcut_of(s), (json{{"accelerator", "Control+Shift+K"}}));
    EXPECT_TRUE(press_opens_panel(s, "ctrl+shift+k"));
    hide_panel(s);
    s.switch_to_page("main");
    EXPECT_EQ(s.execute_async("quorvDesktop.setShortcut(null).then(done, (e) => done(e.message))"),
              (json{{"accelerator", nullptr}}));
    EXPECT_FALSE(press_opens_panel(s, "ctrl+shift+k", 5000));
    s.close();
  }
  {
    Session s(options);
    s.wait_until(kFirstRender);
    EXPECT_EQ(shortcut_of(s), (json{{"accelerator", nullptr}}));
    EXPECT_FALSE(press_opens_panel(s, "ctrl+alt+space", 5000));
    s.close();
  }
  std::filesystem::remove_all(data);
}

TEST(QuickAdd, AHiddenMainWindowStillAnswersAndTwoSubmitsAtOnceSaveOne) {
  Session s;
  s.wait_until(kFirstRender);
  onboard(s);
  await_context(s);

  // Close the main window the way the user does (Ctrl+W hides it; the app keeps running).
  const std::string main_window = xdotool({"getwindowfocus"});
  xdotool({"windowfocus", "--sync", main_window.substr(0, main_window.find('\n'))});
  xdotool({"key", "ctrl+w"});
  s.switch_to_page("main");
  s.wait_until("return document.visibilityState === 'hidden';", 5000);

  s.switch_to_page("/app/quick-add");
  const json timed = s.execute_async(
      "quorvQuickAdd.getContext().then((c) => { const t = performance.now();"
      " return quorvQuickAdd.submit({ workspaceId: c.workspaceId, entries: [{ title: 'Saved while hidden' }] })"
      "   .then(() => done(performance.now() - t), (e) => done(e.message)); });");
  ASSERT_TRUE(timed.is_number()) << timed.dump();
  std::cout << "[ figure ] hidden main window answered a capture in " << timed.get<double>() << " ms\n";
  RecordProperty("hidden_capture_ms", std::to_string(timed.get<double>()));

  // The two calls run side by side, so either may be the one relayed; the other is refused.
  const std::vector<std::string> titles{"First of two", "Second of two"};
  const json both = s.execute_async(
      "quorvQuickAdd.getContext().then((c) => Promise.allSettled(['First of two', 'Second of two'].map((title) =>"
      "  quorvQuickAdd.submit({ workspaceId: c.workspaceId, entries: [{ title }] }))))"
      ".then((r) => done(r.map((x) => x.status === 'fulfilled' ? 'saved' : x.reason.message)));");
  const json busy = "Please wait for the current operation to finish.";
  ASSERT_TRUE(both == (json{"saved", busy}) || both == (json{busy, "saved"})) << both.dump();
  const std::string& saved = both[0] == "saved" ? titles[0] : titles[1];
  const std::string& refused = both[0] == "saved" ? titles[1] : titles[0];

  s.switch_to_page("main");
  s.wait_until(
      "return document.body.textContent.includes('Saved while hidden') && document.body.textContent.includes('" +
      saved + "');");
  EXPECT_FALSE(s.execute("return document.body.textContent.includes('" + refused + "')").get<bool>());
}
