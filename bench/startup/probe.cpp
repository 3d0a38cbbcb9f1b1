// Start-up probe: runs a program once and watches the screen from exec on. It reports when the
// window first shows content (more than a handful of colours) and when it showed the expected
// screen: the first frame that matches a reference frame, taken by an earlier long run. A window
// frame, a placeholder or a half-built screen does not match; only the finished screen does. Then
// it sums the memory of the whole process tree: proportional (PSS) and private.
//   probe <settle-ms> <reference.ppm> -- program [args...]
// With a reference file that does not exist yet, the run lasts settle-ms after the first content
// and writes the frame it ends on as the reference; "complete" is then the first moment after
// which every frame matches it.
// Prints "<complete ms> <first content ms> <PSS KiB> <private KiB> <shown ms> <strayed>
// <name>=<PSS>:<private>..." (one entry per process); shown is the first frame that differs from
// the screen before exec, strayed the frames after the match that no longer matched (a screen
// shown early that then flickers or changes counts there, not as reached).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

using Clock = std::chrono::steady_clock;

// Every fourth pixel in both directions is enough to see a row of text appear or change.
constexpr int kStep = 4;
// A frame within this share of differing samples matches (a blinking caret, a focus ring).
constexpr double kMatchShare = 0.0005;

struct Frame {
  double ms;
  std::vector<std::uint32_t> samples;
};

class Grabber {
 public:
  explicit Grabber(Display* d) : d_(d) {
    const int s = DefaultScreen(d);
    width_ = DisplayWidth(d, s);
    height_ = DisplayHeight(d, s);
    image_ = XShmCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, nullptr, &shm_, width_, height_);
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(d, &shm_);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  ~Grabber() {
    XShmDetach(d_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  std::vector<std::uint32_t> grab() {
    XShmGetImage(d_, DefaultRootWindow(d_), image_, 0, 0, AllPlanes);
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(width_ / kStep) * (height_ / kStep));
    for (int y = 0; y < height_; y += kStep) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + static_cast<long>(y) * image_->bytes_per_line);
      for (int x = 0; x < width_; x += kStep) out.push_back(row[x] & 0xffffff);
    }
    return out;
  }

  std::vector<std::uint32_t> load_ppm(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max) || magic != "P6" || w != width_ / kStep || h != height_ / kStep) return {};
    in.get();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (auto& p : out) {
      unsigned char rgb[3];
      in.read(reinterpret_cast<char*>(rgb), 3);
      p = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return in ? out : std::vector<std::uint32_t>{};
  }

  void save_ppm(const std::vector<std::uint32_t>& samples, const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ / kStep << ' ' << height_ / kStep << "\n255\n";
    for (auto p : samples) {
      const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
      out.write(rgb, 3);
    }
  }

 private:
  Display* d_;
  int width_ = 0, height_ = 0;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
};

int distinct_colours(const std::vector<std::uint32_t>& samples) {
  std::set<std::uint32_t> seen;
  for (auto p : samples) {
    seen.insert(p);
    if (seen.size() > 64) break;
  }
  return static_cast<int>(seen.size());
}

bool matches(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  return static_cast<double>(differing) <= kMatchShare * static_cast<double>(a.size());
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

struct Memory {
  long pss = 0;      // KiB, shared pages divided among their users
  long private_ = 0;  // KiB, this process's own pages only (not skewed by other programs)
};

Memory memory_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Memory m;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) m.pss = std::atol(line.c_str() + 4);
    if (line.rfind("Private_Clean:", 0) == 0) m.private_ += std::atol(line.c_str() + 14);
    if (line.rfind("Private_Dirty:", 0) == 0) m.private_ += std::atol(line.c_str() + 14);
  }
  return m;
}

std::string name_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

double since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: probe <settle-ms> <reference.ppm> -- program [args...]\n");
    return 2;
  }
  const int settle_ms = std::atoi(argv[1]);
  const std::string reference_path = argv[2];
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    std::fprintf(stderr, "probe: no display with shared-memory images\n");
    return 1;
  }
  {
    Grabber screen(d);
    // The previous window must be gone first.
    std::vector<std::uint32_t> before = screen.grab();
    while (distinct_colours(before) > 8) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      before = screen.grab();
    }

    const auto t0 = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[4], argv + 4);
      _exit(127);
    }
    const auto reference = screen.load_ppm(reference_path);
    // Every change of the screen, until the reference showed (or, without one, the settling time
    // after the first content), then the settling time for the memory to count.
    std::vector<Frame> frames;
    double shown = -1, first_content = -1, complete = -1;
    int strayed = 0;
    while (since(t0) < 60000) {
      auto samples = screen.grab();
      const double ms = since(t0);
      if (shown < 0 && samples != before) shown = ms;
      if (frames.empty() || samples != frames.back().samples) {
        frames.push_back({ms, std::move(samples)});
        if (complete >= 0 && !matches(frames.back().samples, reference)) ++strayed;
      }
      if (first_content < 0 && distinct_colours(frames.back().samples) > 8) first_content = ms;
      if (!reference.empty() && complete < 0 && matches(frames.back().samples, reference)) complete = ms;
      const double from = reference.empty() ? first_content : complete;
      if (from >= 0 && ms - from >= settle_ms) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    if (reference.empty() && first_content >= 0) {
      const auto& final = frames.back().samples;
      complete = frames.back().ms;
      for (auto it = frames.rbegin(); it != frames.rend() && matches(it->samples, final); ++it) complete = it->ms;
      screen.save_ppm(final, reference_path);
    }

    Memory total;
    std::ostringstream parts;
    for (int pid : tree(child)) {
      const Memory m = memory_of(pid);
      total.pss += m.pss;
      total.private_ += m.private_;
      parts << ' ' << name_of(pid) << '=' << m.pss << ':' << m.private_;
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("%.1f %.1f %ld %ld %.1f %d%s\n", complete, first_content, total.pss, total.private_, shown,
                strayed, parts.str().c_str());
  }
  XCloseDisplay(d);
  return 0;
}
