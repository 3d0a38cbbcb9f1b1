// Quick-add latency probe: presses the global shortcut with xdotool and takes the time until the
// window is mapped with the keyboard in its text field, in the real app (read from the panel's
// page, which notes the moment its field has the focus in a visible, focused document) and in the
// floor (a bare GTK window that prints the same moment). Beside it, the moment the window manager
// made the window the active one (from _NET_ACTIVE_WINDOW on the root window; none without a
// window manager). Wall-clock times on one machine, so they compare directly.
//   probe app <presses>            the app (QUORV_BINARY) under WebKitWebDriver, with the data
//                                  folder QUORV_PROFILE (seeded, so the list and the panel's
//                                  context are there as for a user)
//   probe floor <presses> <floor>  the floor program
// One press right after start (its page loaded, never shown yet), then <presses> more. Prints
// "<side> first|later <to field focused ms> <to window active ms|->" per press; progress and every
// failed wait go to standard error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/webdriver.hpp"

namespace {

using quorv::e2e::json;
using namespace std::chrono_literals;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void progress(const char* format, auto... args) {
  std::fprintf(stderr, format, args...);
  std::fputc('\n', stderr);
}

// Waits until ready() holds; throws naming the wait after the time limit.
void wait_for(const std::string& what, std::chrono::milliseconds limit, const std::function<bool()>& ready,
              std::chrono::milliseconds every = 20ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("gave up after " + std::to_string(limit.count()) + " ms waiting for " + what);
    }
    std::this_thread::sleep_for(every);
  }
}

// One xdotool reading commands from a pipe: a fresh xdotool per key costs ~40 ms of its own start
// before it sends anything, which would land inside the measured time.
class Keys {
 public:
  Keys() : pipe_(popen("xdotool -", "w")) {
    if (!pipe_) throw std::runtime_error("cannot start xdotool");
  }
  ~Keys() { pclose(pipe_); }
  // Returns the moment the key went out.
  double press(const char* keys) {
    const double at = now_ms();
    if (std::fprintf(pipe_, "key --delay 0 %s\n", keys) < 0 || std::fflush(pipe_) != 0) {
      throw std::runtime_error("xdotool is gone");
    }
    return at;
  }

 private:
  FILE* pipe_;
};

// The window manager's active window, with the moment each change was seen.
class ActiveWindow {
 public:
  ActiveWindow() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the display");
    atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XFlush(display_);
    thread_ = std::thread([this] { watch(); });
  }
  ~ActiveWindow() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  // The first change after `since` to the window that is active now; NaN when there is none.
  double activated_after(double since) {
    const unsigned long current = read_active(reader());
    std::lock_guard lock(mutex_);
    for (const auto& [at, window] : changes_) {
      if (at >= since && window == current && current != 0) return at;
    }
    return NAN;
  }

 private:
  Display* reader() {
    if (!reader_) reader_ = XOpenDisplay(nullptr);
    return reader_;
  }
  unsigned long read_active(Display* d) {
    if (!d) return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
      window = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return window;
  }
  void watch() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == atom_) {
          const double at = now_ms();
          const unsigned long window = read_active(display_);
          std::lock_guard lock(mutex_);
          changes_.emplace_back(at, window);
        }
      }
      poll(&fd, 1, 50);
    }
  }

  Display* display_ = nullptr;
  Display* reader_ = nullptr;
  Atom atom_{};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::pair<double, unsigned long>> changes_;
  std::thread thread_;
};

void report(const char* side, int press, double pressed, double focused, double active) {
  const char* kind = press == 0 ? "first" : "later";
  char wm[32] = "-";
  if (!std::isnan(active)) std::snprintf(wm, sizeof wm, "%.2f", active - pressed);
  std::printf("%s %s %.2f %s\n", side, kind, focused - pressed, wm);
  std::fflush(stdout);
  progress("  %s press %d (%s): field focused %.1f ms, window active %s ms", side, press, kind, focused - pressed, wm);
}

// Notes the first moment the panel's field holds the keyboard in a shown, focused document.
constexpr const char* kRecorder = R"(
  if (!window.__quickBench) {
    const state = (window.__quickBench = { at: 0, log: [] });
    const note = (event) => {
      const field = document.activeElement;
      state.log.push([event.type, performance.timeOrigin + performance.now(), document.hasFocus(),
                      document.visibilityState, field?.getAttribute('aria-label') ?? field?.tagName]);
      if (!state.at && document.hasFocus() && document.visibilityState === 'visible' &&
          field?.getAttribute('aria-label') === 'Task title') state.at = performance.timeOrigin + performance.now();
    };
    document.addEventListener('focusin', note, true);
    document.addEventListener('visibilitychange', note);
    window.addEventListener('keydown', note, true);
    window.addEventListener('focus', note);
  }
  window.__quickBench.at = 0;
  window.__quickBench.log = [];
  return document.visibilityState;)";

// The page's focus, visibility and key events since the press.
void trace(quorv::e2e::Session& s, double pressed) {
  for (const auto& e : s.execute("return window.__quickBench.log;")) {
    progress("    %s at %.1f ms: focused %d, %s, active element %s", e[0].get<std::string>().c_str(),
             e[1].get<double>() - pressed, e[2].get<bool>() ? 1 : 0, e[3].get<std::string>().c_str(),
             e[4].dump().c_str());
  }
}

int run_app(int presses) {
  const char* profile = std::getenv("QUORV_PROFILE");
  if (!profile) throw std::runtime_error("QUORV_PROFILE (the seeded data folder) is not set");
  ActiveWindow active;
  Keys keys;
  const double started = now_ms();
  quorv::e2e::Session s({.data_home = profile});
  s.switch_to_page("main", 30000);
  wait_for("the main window's list", 30s,
           [&] { return s.execute("return location.pathname.endsWith('/list') && !!document.querySelector('li');") == true; },
           50ms);
  progress("  app: list shown %.0f ms after start", now_ms() - started);
  // The panel's page loads a moment after the main window has published its context.
  s.switch_to_page("/app/quick-add", 20000);
  wait_for("the quick-add panel's field and the workspace it saves to", 20s, [&] {
    return s.execute(
               "return !!document.querySelector('[aria-label=\"Task title\"]') &&"
               " document.body.textContent.includes('End of list · On this device');") == true;
  }, 50ms);
  progress("  app: panel page ready %.0f ms after start", now_ms() - started);
  std::this_thread::sleep_for(1s);
  for (int i = 0; i <= presses; ++i) {
    if (s.execute(kRecorder) != "hidden") throw std::runtime_error("the panel is shown before the press");
    const double pressed = keys.press("ctrl+alt+space");
    // A wait that fails shows what the page saw since the press.
    auto traced = [&](const std::string& what, const char* ready) {
      try {
        wait_for(what, 5s, [&] { return s.execute(ready) == true; });
      } catch (const std::exception&) {
        trace(s, pressed);
        throw;
      }
    };
    traced("the panel's field to have the keyboard after press " + std::to_string(i),
           "return window.__quickBench.at > 0;");
    const double focused = s.execute("return window.__quickBench.at;").get<double>();
    report("app", i, pressed, focused, active.activated_after(pressed));
    if (std::getenv("QUORV_BENCH_TRACE")) trace(s, pressed);
    keys.press("Escape");
    traced("the panel to hide on Escape", "return document.visibilityState === 'hidden';");
    std::this_thread::sleep_for(400ms);
  }
  return 0;
}

// The floor's lines, read with a time limit.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  std::string next(const std::string& what, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("gave up after " + std::to_string(limit.count()) + " ms waiting for " + what);
      }
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the floor ended while waiting for " + what);
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The next line that starts with `word`, as a wall-clock time in ms.
  double moment(const char* word, const std::string& what, std::chrono::milliseconds limit) {
    for (;;) {
      const std::string line = next(what, limit);
      if (line.rfind(std::string(word) + " ", 0) == 0) return std::strtod(line.c_str() + std::strlen(word) + 1, nullptr) / 1000.0;
    }
  }
  void drop_pending() {
    pollfd p{fd_, POLLIN, 0};
    char chunk[256];
    while (poll(&p, 1, 0) > 0 && read(fd_, chunk, sizeof chunk) > 0) {
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
};

int run_floor(int presses, const char* program) {
  ActiveWindow active;
  Keys keys;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(program, program, nullptr);
    _exit(127);
  }
  close(out[1]);
  Lines lines(out[0]);
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stop{pid};
  (void)lines.moment("ready", "the floor to bind the key", 15s);
  std::this_thread::sleep_for(1s);
  for (int i = 0; i <= presses; ++i) {
    lines.drop_pending();
    const double pressed = keys.press("ctrl+alt+space");
    const double focused = lines.moment("focus", "the floor's field to have the keyboard after press " + std::to_string(i), 5s);
    report("floor", i, pressed, focused, active.activated_after(pressed));
    keys.press("Escape");
    (void)lines.moment("hidden", "the floor to hide on Escape", 5s);
    std::this_thread::sleep_for(400ms);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe app <presses> | probe floor <presses> <floor program>\n");
    return 2;
  }
  const std::string what = argv[1];
  const int presses = std::atoi(argv[2]);
  try {
    if (what == "app") return run_app(presses);
    if (what == "floor" && argc > 3) return run_floor(presses, argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe %s: %s\n", what.c_str(), e.what());
    return 1;
  }
  return 2;
}
