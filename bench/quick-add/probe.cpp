// Quick-add latency probe: presses the global shortcut with xdotool and takes the time until the
// panel is mapped with the keyboard in its text field, in the real app (read from the page, which
// records when its field gains focus in a visible, focused document) and in the floor (a bare GTK
// window; it prints the same moment). Wall-clock times on one machine, so they compare directly.
//   probe app <runs>            (the app from QUORV_BINARY, driven through WebKitWebDriver)
//   probe floor <runs> <floor>  (the floor program)
// Prints one latency in milliseconds per run.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

namespace {

using quorv::e2e::json;
using Clock = std::chrono::system_clock;

double now_ms() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

void xdotool(const char* keys) {
  if (std::system((std::string("xdotool key ") + keys).c_str()) != 0) throw std::runtime_error("xdotool failed");
}

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

constexpr const char* kRecorder =
    "if (!window.__shown) {"
    "  window.__shown = [];"
    "  const note = () => {"
    "    const field = document.activeElement;"
    "    if (document.hasFocus() && document.visibilityState === 'visible' &&"
    "        field?.getAttribute('aria-label') === 'Task title') window.__shown.push(performance.timeOrigin + performance.now());"
    "  };"
    "  document.addEventListener('focusin', note, true);"
    "  window.addEventListener('focus', note);"
    "}"
    "window.__shown.length = 0; return null;";

int run_app(int runs) {
  quorv::e2e::Session s;
  s.wait_until("const r = document.getElementById('root'); return !!r && r.childElementCount > 0;");
  bool found = false;
  for (const auto& handle : s.window_handles()) {
    s.switch_to_window(handle);
    if (s.execute("return location.pathname") == "/app/quick-add") {
      found = true;
      break;
    }
  }
  if (!found) throw std::runtime_error("no quick-add panel");
  s.wait_until("return document.readyState === 'complete';");
  settle();
  for (int i = 0; i <= runs; ++i) {
    s.execute(kRecorder);
    const double pressed = now_ms();
    xdotool("ctrl+alt+space");
    s.wait_until("return window.__shown.length > 0;", 10000);
    const double shown = s.execute("return window.__shown[0];").get<double>();
    if (i > 0) std::printf("%.2f\n", shown - pressed);  // the first run warms up
    xdotool("Escape");
    s.wait_until("return document.visibilityState === 'hidden';", 5000);
    settle();
  }
  return 0;
}

int run_floor(int runs, const char* program) {
  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(program, program, nullptr);
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[64];
  if (!std::fgets(line, sizeof line, lines)) return 1;  // "ready"
  settle();
  for (int i = 0; i <= runs; ++i) {
    const double pressed = now_ms();
    xdotool("ctrl+alt+space");
    if (!std::fgets(line, sizeof line, lines)) return 1;
    const double shown = std::strtod(line, nullptr) / 1000.0;
    if (i > 0) std::printf("%.2f\n", shown - pressed);
    xdotool("Escape");
    settle();
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe app <runs> | probe floor <runs> <floor>\n");
    return 2;
  }
  const std::string what = argv[1];
  const int runs = std::atoi(argv[2]);
  if (what == "app") return run_app(runs);
  if (what == "floor" && argc > 3) return run_floor(runs, argv[3]);
  return 2;
}
