// Start-up probe: runs a program, takes the time from exec until its window shows rendered
// content on the X display (more than a handful of colours inside the window's area), then sums
// the proportional memory (PSS) of the whole process tree once it has settled.
//   probe <runs> <settle-ms> -- program [args...]
// Prints one line per run: "<milliseconds> <kilobytes>".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 600, kHeight = 400;  // the top-left part of the window, placed at 0,0

int distinct_colours(Display* d) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!img) return 0;
  std::set<unsigned long> seen;
  for (int y = 0; y < kHeight && seen.size() < 64; y += 2) {
    for (int x = 0; x < kWidth && seen.size() < 64; x += 2) seen.insert(XGetPixel(img, x, y));
  }
  XDestroyImage(img);
  return static_cast<int>(seen.size());
}

std::map<int, int> parents() {
  std::map<int, int> out;
  DIR* dir = opendir("/proc");
  while (dirent* e = readdir(dir)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    out[pid] = ppid;
  }
  closedir(dir);
  return out;
}

std::vector<int> tree(int root) {
  const auto pp = parents();
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& [pid, ppid] : pp) {
      if (ppid == out[i]) out.push_back(pid);
    }
  }
  return out;
}

long pss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: probe <runs> <settle-ms> -- program [args...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int settle_ms = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "probe: no display\n");
    return 1;
  }
  for (int run = 0; run < runs; ++run) {
    while (distinct_colours(d) > 8) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[4], argv + 4);
      _exit(127);
    }
    double ms = -1;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
      if (distinct_colours(d) > 8) {
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    long kb = 0;
    for (int pid : tree(child)) kb += pss_kb(pid);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("%.1f %ld\n", ms, kb);
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
