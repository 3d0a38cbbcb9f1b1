// The main window's own chrome in the real binary: no system title bar, the shell's window buttons
// over the page's title strip, dragging and double-clicking the strip, and timers that keep their
// pace while the window is closed. A real window manager (openbox) runs for the length of each
// test, and real pointer input comes through the X server (xdotool), so the window manager sees
// exactly what a user's clicks would make.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "e2e/webdriver.hpp"

extern char** environ;

using quorv::e2e::json;
using quorv::e2e::run_capture;
using quorv::e2e::Session;
using quorv::e2e::xdotool;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";

// A window manager for this test only; stopped by its id when the test ends.
class WindowManager {
 public:
  WindowManager() {
    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 100; ++i) {
      if (run_capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Whether a window with the product's title is mapped (the search fails when none is).
bool main_window_shown() {
  try {
    return !xdotool({"search", "--onlyvisible", "--name", "^Quorvanel$"}).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The main window's X window: the one mapped window with the product's title.
std::string main_window() {
  std::istringstream found(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Quorvanel$"}));
  std::string id;
  std::getline(found, id);
  return id;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's X geometry on screen.
Rect geometry_of(const std::string& window) {
  Rect r;
  std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(shell, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::stoi(line.substr(eq + 1));
    if (key == "X") r.x = value;
    if (key == "Y") r.y = value;
    if (key == "WIDTH") r.width = value;
    if (key == "HEIGHT") r.height = value;
  }
  return r;
}

// The window's content on screen: its X geometry less the invisible frame GTK draws around a
// client-side decorated window (the shadow, where there is one).
Rect content_of(const std::string& window) {
  Rect r = geometry_of(window);
  const std::string extents = run_capture({"xprop", "-id", window, "_GTK_FRAME_EXTENTS"});
  const auto eq = extents.find('=');
  if (eq != std::string::npos) {
    int left = 0, right = 0, top = 0, bottom = 0;
    char comma;
    std::istringstream in(extents.substr(eq + 1));
    in >> left >> comma >> right >> comma >> top >> comma >> bottom;
    r.x += left;
    r.y += top;
    r.width -= left + right;
    r.height -= top + bottom;
  }
  return r;
}

std::string wm_state(const std::string& window) { return run_capture({"xprop", "-id", window, "_NET_WM_STATE"}); }
bool maximized(const std::string& window) {
  const std::string s = wm_state(window);
  return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}
bool iconified(const std::string& window) {
  return run_capture({"xprop", "-id", window, "WM_STATE"}).find("Iconic") != std::string::npos;
}

template <typename F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

void click_at(int x, int y, int repeat = 1) {
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  xdotool({"click", "--repeat", std::to_string(repeat), "--delay", "90", "1"});
}

// One pixel of the screen, as ImageMagick names its colour.
std::string pixel(int x, int y) {
  return run_capture({"convert", "x:root[1x1+" + std::to_string(x) + "+" + std::to_string(y) + "]", "-format",
                      "%[pixel:p{0,0}]", "info:"});
}

// The centre of button i (counting from the window's side edge inwards) on the given side: 14 px
// from the edge, 24 px buttons 8 px apart, centred in the 38 px strip.
struct Point {
  int x, y;
};
Point button_centre(const Rect& content, bool right, int from_edge) {
  const int offset = 14 + from_edge * (24 + 8) + 12;
  return Point{right ? content.x + content.width - offset : content.x + offset, content.y + 19};
}

}  // namespace

TEST(MainWindow, ShellButtonsStripDragAndTimersOfAHiddenWindow) {
  WindowManager wm;
  ASSERT_TRUE(wm.running()) << "openbox is needed (scripts/install-deps installs it)";
  Session s;
  s.wait_until(kFirstRender);
  const std::string win = main_window();
  ASSERT_FALSE(win.empty());
  // GTK's default layout: minimise, maximise, close, on the right; the page is told so.
  s.wait_until("return document.documentElement.dataset.windowButtons === 'right';");
  EXPECT_EQ(s.execute("return getComputedStyle(document.documentElement)"
                      ".getPropertyValue('--desktop-window-buttons-width')"),
            "114px");

  Rect content;
  ASSERT_TRUE(eventually([&] {
    content = content_of(win);
    return content.width > 0;
  }));
  // No title bar, neither the window manager's nor GTK's: the page begins at the window's top
  // edge, its title strip the same colour as the page below it. The first size fits the
  // 1280x800 screen.
  EXPECT_EQ(run_capture({"xprop", "-id", win, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0") != std::string::npos ||
                run_capture({"xprop", "-id", win, "_NET_FRAME_EXTENTS"}).find("not found") != std::string::npos,
            true);
  EXPECT_LE(content.height, 800);
  EXPECT_LE(content.width, 1280);
  const int mid = content.x + content.width / 2;
  ASSERT_TRUE(eventually([&] { return pixel(mid, content.y + 6) == pixel(mid, content.y + 120); }, 10s))
      << pixel(mid, content.y + 6) << " vs " << pixel(mid, content.y + 120);

  // Maximise, then restore, with the shell's maximise button.
  click_at(button_centre(content, true, 1).x, button_centre(content, true, 1).y);
  ASSERT_TRUE(eventually([&] { return maximized(win); })) << wm_state(win);
  const Rect big = content_of(win);
  EXPECT_EQ(big.width, 1280);
  click_at(button_centre(big, true, 1).x, button_centre(big, true, 1).y);
  ASSERT_TRUE(eventually([&] { return !maximized(win); })) << wm_state(win);

  // A double click on the strip maximises; another restores.
  content = content_of(win);
  click_at(mid, content.y + 19, 2);
  ASSERT_TRUE(eventually([&] { return maximized(win); })) << wm_state(win);
  click_at(1280 / 2, content_of(win).y + 19, 2);
  ASSERT_TRUE(eventually([&] { return !maximized(win); })) << wm_state(win);

  // Dragging the strip moves the window by as much as the pointer moved.
  ASSERT_TRUE(eventually([&] {
    content = content_of(win);
    return content.width < 1280;
  }));
  const Rect before = content;
  xdotool({"mousemove", "--sync", std::to_string(before.x + 300), std::to_string(before.y + 19)});
  xdotool({"mousedown", "1"});
  for (int step = 1; step <= 10; ++step) {
    xdotool(
        {"mousemove", "--sync", std::to_string(before.x + 300 + step * 6), std::to_string(before.y + 19 + step * 4)});
    std::this_thread::sleep_for(30ms);
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(eventually([&] {
    const Rect after = content_of(win);
    return after.x == before.x + 60 && after.y == before.y + 40;
  })) << content_of(win).x
      << "," << content_of(win).y << " from " << before.x << "," << before.y;

  // Minimise, then bring the window back the way a task bar would.
  content = content_of(win);
  click_at(button_centre(content, true, 2).x, button_centre(content, true, 2).y);
  ASSERT_TRUE(eventually([&] { return iconified(win); })) << wm_state(win);
  xdotool({"windowactivate", "--sync", win});
  ASSERT_TRUE(eventually([&] { return !iconified(win); }));

  // A 1 s timer in the page, then close: the window hides, the process and the page go on, and
  // the timer keeps a 1 s period over 20 s.
  s.execute("window.e2eTicks = []; setInterval(() => window.e2eTicks.push(performance.now()), 1000);");
  std::this_thread::sleep_for(1500ms);
  const double closed_at = s.execute("return performance.now();").get<double>();
  content = content_of(win);
  click_at(button_centre(content, true, 0).x, button_centre(content, true, 0).y);
  ASSERT_TRUE(eventually([] { return !main_window_shown(); }));
  EXPECT_EQ(s.execute("return document.visibilityState;"), "hidden");
  std::this_thread::sleep_for(20s);
  const std::vector<double> ticks = s.execute("return window.e2eTicks;").get<std::vector<double>>();
  std::vector<double> periods;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i - 1] >= closed_at) periods.push_back(ticks[i] - ticks[i - 1]);
  }
  ASSERT_GE(periods.size(), 15u) << "only " << periods.size() << " ticks while hidden";
  const double mean = std::accumulate(periods.begin(), periods.end(), 0.0) / static_cast<double>(periods.size());
  const double longest = *std::max_element(periods.begin(), periods.end());
  // The mean shows a throttled (aligned or slowed) timer; the longest period has room for a tick
  // that a busy machine delayed (up to a second beside a second test run), not for a missed tick.
  EXPECT_NEAR(mean, 1000.0, 100.0);
  EXPECT_LT(longest, 2500.0);
  std::printf("hidden window: %zu ticks, mean period %.0f ms, longest %.0f ms\n", periods.size(), mean, longest);
}

TEST(MainWindow, ButtonsFollowTheDesktopsLayoutToTheLeft) {
  WindowManager wm;
  ASSERT_TRUE(wm.running()) << "openbox is needed (scripts/install-deps installs it)";
  char t[] = "/tmp/quorv-e2e-config-XXXXXX";
  const std::filesystem::path config = mkdtemp(t);
  std::filesystem::create_directories(config / "gtk-3.0");
  std::ofstream(config / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-decoration-layout=close,minimize:menu\n";
  {
    Session s(quorv::e2e::SessionOptions{{}, {}, {{"XDG_CONFIG_HOME", config.string()}}});
    s.wait_until(kFirstRender);
    s.wait_until("return document.documentElement.dataset.windowButtons === 'left';");
    EXPECT_EQ(s.execute("return getComputedStyle(document.documentElement)"
                        ".getPropertyValue('--desktop-window-buttons-width')"),
              "82px");
    // The onboarding header keeps the band on the left free.
    s.wait_until("return !!document.querySelector('.onboarding-header');");
    EXPECT_EQ(s.execute("return getComputedStyle(document.querySelector('.onboarding-header')).paddingLeft;"), "82px");
    const std::string win = main_window();
    Rect content;
    ASSERT_TRUE(eventually([&] {
      content = content_of(win);
      return content.width > 0;
    }));
    // Close is the first button from the left edge; it hides the window.
    click_at(button_centre(content, false, 0).x, button_centre(content, false, 0).y);
    ASSERT_TRUE(eventually([] { return !main_window_shown(); }));
    EXPECT_EQ(s.execute("return document.visibilityState;"), "hidden");
  }
  std::filesystem::remove_all(config);
}

namespace {

// The mean grey level (0 black to 255 white) of a screen area.
int grey(int x, int y, int width, int height) {
  return std::stoi(run_capture({"convert",
                                "x:root[" + std::to_string(width) + "x" + std::to_string(height) + "+" +
                                    std::to_string(x) + "+" + std::to_string(y) + "]",
                                "-colorspace", "gray", "-format", "%[fx:int(255*mean)]", "info:"}));
}

// The frame GTK draws around the page: the window's outer 4 pixels along its left side, away from
// the corners.
int frame_grey(const std::string& window) {
  const Rect r = geometry_of(window);
  return grey(r.x, r.y + r.height / 4, 4, r.height / 2);
}

void screenshot(const std::string& name) {
  const char* dir = std::getenv("QUORV_SCREENSHOTS");
  run_capture({"import", "-window", "root", std::string(dir ? dir : "/tmp") + "/" + name + ".png"});
}

// The answer of quorvAppearance.set in the main window.
json set_appearance(Session& s, const std::string& value) {
  return s.execute_async("quorvAppearance.set(arguments[0]).then(() => done('set'), (e) => done(String(e)));",
                         json::array({value}));
}

constexpr int kDarkBelow = 90;
constexpr int kLightAbove = 170;

}  // namespace

TEST(MainWindow, TheFrameIsDrawnInTheAppearanceTheAppShows) {
  WindowManager wm;
  ASSERT_TRUE(wm.running()) << "openbox is needed (scripts/install-deps installs it)";
  struct Step {
    const char* choice;  // null: as the window starts
    bool dark;
  };
  struct Case {
    const char* name;
    bool desktop_dark;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"light-desktop", false, {{nullptr, false}, {"dark", true}, {"light", false}, {"system", false}}},
      {"dark-desktop", true, {{nullptr, true}, {"light", false}, {"dark", true}, {"system", true}}},
  };
  for (const auto& c : cases) {
    char t[] = "/tmp/quorv-e2e-config-XXXXXX";
    const std::filesystem::path config = mkdtemp(t);
    std::filesystem::create_directories(config / "gtk-3.0");
    std::ofstream(config / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-application-prefer-dark-theme=" << (c.desktop_dark ? "true" : "false") << "\n";
    {
      Session s(quorv::e2e::SessionOptions{{}, {}, {{"XDG_CONFIG_HOME", config.string()}}});
      s.wait_until(kFirstRender);
      const std::string win = main_window();
      ASSERT_FALSE(win.empty()) << c.name;
      for (const auto& step : c.steps) {
        const std::string label = std::string(c.name) + " " + (step.choice ? step.choice : "at start");
        if (step.choice) {
          ASSERT_EQ(set_appearance(s, step.choice), json("set")) << label;
        }
        s.wait_until(std::string("return document.documentElement.classList.contains('dark') === ") +
                     (step.dark ? "true" : "false") + ";");
        const bool painted =
            eventually([&] { return step.dark ? frame_grey(win) < kDarkBelow : frame_grey(win) > kLightAbove; }, 10s);
        screenshot("appearance-frame-" + std::string(c.name) + "-" + (step.choice ? step.choice : "start"));
        EXPECT_TRUE(painted) << label << ": the frame's grey level is " << frame_grey(win);
      }
    }
    std::filesystem::remove_all(config);
  }
}
