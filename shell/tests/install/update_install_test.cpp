// An installed copy updates itself from a loopback feed: `make install` of version 2.0.0 into a
// temporary prefix, a feed announcing 2.0.1 (an archive made by `make package` with a throwaway
// key), the banner, "Restart to update", the confirmation, the switch of `current`, the relaunch
// of 2.0.1 on the same workspace; and the archives it must refuse. tests/install/prepare.sh makes
// the copy and the archives (the CTest fixture before this test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/webdriver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;

const fs::path kDir = QUORV_INSTALL_E2E_DIR;
const fs::path kHere = fs::path(__FILE__).parent_path();
constexpr const char* kOld = "2.0.0";
constexpr const char* kNew = "2.0.1";
constexpr const char* kUnavailable = "Update unavailable. Your work is saved; try again later.";
constexpr const char* kDialogTitle = "Restart Quorvanel to install the update?";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path root() { return kDir / "prefix/lib/quorvanel"; }
fs::path current() { return fs::read_symlink(root() / "current"); }

// The feed host: serves kDir/feed; the feed document is the announced case's.
class FeedServer {
 public:
  FeedServer() {
    const std::string port = read_file(kDir / "port");
    log_ = kDir / "feed-requests.log";
    std::vector<std::string> args = {"node",
                                     (kHere / "feed_server.mjs").string(),
                                     "--root=" + (kDir / "feed").string(),
                                     "--cert=" + (kDir / "tls/server.pem").string(),
                                     "--key=" + (kDir / "tls/server.key").string(),
                                     "--port=" + port.substr(0, port.find('\n'))};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("node");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // The app checks for updates as soon as it starts; on a busy machine node can take longer than
    // that to listen, and the check would fail on a refused connection.
    try {
      await_listening();
    } catch (...) {
      stop();  // a host left running would hold the port for the next test
      throw;
    }
  }
  ~FeedServer() { stop(); }
  // What the stable feed announces from now on.
  void announce(const std::string& which) {
    const fs::path feed = kDir / "feed/linux/desktop/stable.json";
    fs::create_directories(feed.parent_path());
    fs::copy_file(kDir / "feed/feeds" / (which + ".json"), feed.string() + ".tmp",
                  fs::copy_options::overwrite_existing);
    fs::rename(feed.string() + ".tmp", feed);
  }
  std::size_t requests_for(const std::string& part) const {
    std::istringstream lines(read_file(log_));
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos;
    return n;
  }

 private:
  void stop() {
    close(stdout_);
    close(stdin_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  // Until the server prints its port line: it does once it listens.
  void await_listening() {
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (said.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
        throw std::runtime_error("the feed host did not start listening");
      char chunk[128];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the feed host ended before it listened: " + read_file(log_));
      said.append(chunk, static_cast<std::size_t>(n));
    }
    if (!said.starts_with("PORT ")) throw std::runtime_error("the feed host said " + said);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  fs::path log_;
};

// A wait that runs out says what the banner showed instead and what the feed host was asked, so a
// failure seen once on a busy machine can be told apart (a check that failed, one that never ran).
void wait_for_banner(Session& s, const std::string& status, const std::string& text, int timeout_ms = 60000) {
  try {
    s.wait_until(
        "const a = document.querySelector('aside[aria-label=\"Desktop app update\"]');"
        "return !!a && a.dataset.updateStatus === " +
            json(status).dump() + " && a.querySelector('[role=status]').textContent.includes(" + json(text).dump() +
            ");",
        timeout_ms);
  } catch (const std::runtime_error& e) {
    std::string shown;
    try {
      shown = s.execute(
                   "const a = document.querySelector('aside[aria-label=\"Desktop app update\"]');"
                   "return a ? a.dataset.updateStatus + ': ' + a.textContent : 'no banner';")
                  .dump();
    } catch (const std::exception& again) {
      shown = again.what();
    }
    throw std::runtime_error(std::string(e.what()) + "\nthe banner showed " + shown + "\nthe feed host was asked:\n" +
                             read_file(kDir / "feed-requests.log"));
  }
}

void click_button(Session& s, const std::string& name) {
  const std::string css = "aside[aria-label=\"Desktop app update\"] button";
  s.wait_until("return [...document.querySelectorAll('" + css +
               "')].some((b) => b.textContent.trim() === " + json(name).dump() + " && !b.disabled);");
  s.execute("[...document.querySelectorAll('" + css + "')].find((b) => b.textContent.trim() === arguments[0]).click();",
            json::array({name}));
}

void screenshot(const std::string& name) {
  const std::string path = (kDir / (name + ".png")).string();
  std::system(("import -window root '" + path + "' 2>/dev/null").c_str());
}

// Confirms the native dialog with the keyboard, once it is up.
void confirm_dialog() {
  const std::string press =
      "python3 '" + (kHere / "press_key.py").string() + "' '" + kDialogTitle + "' Return >/dev/null 2>&1";
  for (int i = 0; i < 150; ++i) {
    if (std::system(press.c_str()) == 0) return;
    std::this_thread::sleep_for(100ms);
  }
  FAIL() << "the confirmation dialog did not appear";
}

// Presses a key in the confirmation dialog; false when it is not up.
bool press_in_dialog(const std::string& keysym) {
  const std::string press =
      "python3 '" + (kHere / "press_key.py").string() + "' '" + kDialogTitle + "' " + keysym + " >/dev/null 2>&1";
  return std::system(press.c_str()) == 0;
}

// xdotool takes a pattern; the title ends in a question mark.
const std::string kDialogPattern = "^Restart Quorvanel to install the update\\?$";

bool dialog_shown() {
  try {
    return !quorv::e2e::xdotool({"search", "--onlyvisible", "--name", kDialogPattern}).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The confirmation dialog's X window, once it is mapped; empty when it does not come.
std::string dialog_window() {
  for (int i = 0; i < 300 && !dialog_shown(); ++i) std::this_thread::sleep_for(100ms);
  if (!dialog_shown()) return {};
  std::istringstream found(quorv::e2e::xdotool({"search", "--onlyvisible", "--name", kDialogPattern}));
  std::string id;
  std::getline(found, id);
  return id;
}

// The mean grey level (0 black to 255 white) of what a window shows on the screen.
int window_grey(const std::string& window) {
  return std::stoi(quorv::e2e::run_capture(
      {"convert", "x:" + window, "-colorspace", "gray", "-format", "%[fx:int(255*mean)]", "info:"}));
}

// The processes now running the given program file.
std::vector<pid_t> processes_of(const fs::path& program) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) == program) out.push_back(std::stoi(name));
  }
  return out;
}

std::string version_of(const fs::path& program) {
  FILE* p = popen(("'" + program.string() + "' --version").c_str(), "r");
  char line[128] = {};
  const bool got = p && fgets(line, sizeof line, p);
  if (p) pclose(p);
  std::string text = got ? line : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Every workspace row of the local database: its id and how far its onboarding went.
const char* kWorkspaces =
    "const open = indexedDB.open('quorvanel-offline');"
    "open.onerror = () => done('cannot open');"
    "open.onsuccess = () => { const db = open.result;"
    "  const all = db.transaction('workspaces').objectStore('workspaces').getAll();"
    "  all.onsuccess = () => { done(all.result.map((r) => [r.id, r.onboarding ?? null])); db.close(); }; };";

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return typeof quorvDesktop === 'object' && !!root && root.childElementCount > 0;";

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(root() / "current")) << "prepare.sh did not run";
    // CTest orders tests by how long each took last time, so the update may already have run:
    // every test starts from the copy as it was installed.
    if (current() != fs::path("versions") / kOld) {
      fs::remove(root() / "previous");
      fs::remove_all(root() / "versions" / kNew);
      fs::remove(root() / "current");
      fs::create_directory_symlink(fs::path("versions") / kOld, root() / "current");
    }
    char t[] = "/tmp/quorv-install-e2e-XXXXXX";
    home_ = mkdtemp(t);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  SessionOptions options() const {
    SessionOptions o;
    o.binary = (kDir / "prefix/bin/quorvanel").string();
    o.data_home = home_;
    return o;
  }
  fs::path home_;
};

TEST_F(UpdateInstall, TheInstalledLayoutGoesThroughCurrent) {
  EXPECT_EQ(current(), fs::path("versions") / kOld);
  EXPECT_EQ(fs::read_symlink(kDir / "prefix/bin/quorvanel"), fs::path("../lib/quorvanel/current/quorvanel"));
  EXPECT_EQ(version_of(kDir / "prefix/bin/quorvanel"), std::string("Quorvanel ") + kOld);
  const std::string entry = read_file(kDir / "prefix/share/applications/quorvanel.desktop");
  EXPECT_NE(entry.find("Exec=" + (kDir / "prefix/lib/quorvanel/current/quorvanel").string() + " %u"), std::string::npos)
      << entry;
}

TEST_F(UpdateInstall, RefusedArchivesLeaveCurrentAlone) {
  FeedServer feed;
  feed.announce("tampered");
  Session s(options());
  // The first check runs at start.
  wait_for_banner(s, "error", kUnavailable);
  EXPECT_EQ(feed.requests_for("/archives/tampered/"), 1u);
  std::this_thread::sleep_for(3s);  // painted, not only in the document
  screenshot("refused-tampered");
  for (const std::string which : {"other-key", "other-version"}) {
    feed.announce(which);
    click_button(s, "Retry");
    for (int i = 0; i < 600 && feed.requests_for("/archives/" + which + "/") == 0; ++i)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(feed.requests_for("/archives/" + which + "/"), 1u) << which;
    wait_for_banner(s, "error", kUnavailable);
    EXPECT_EQ(current(), fs::path("versions") / kOld) << which;
  }
  // Signed and announced as it should be, but without the program: found out before the switch.
  feed.announce("no-program");
  click_button(s, "Retry");
  wait_for_banner(s, "ready", std::string("Version ") + kNew + " is ready.");
  click_button(s, "Restart to update");
  confirm_dialog();
  wait_for_banner(s, "error", kUnavailable);
  EXPECT_EQ(current(), fs::path("versions") / kOld);
  EXPECT_FALSE(fs::exists(root() / "versions" / kNew));
  EXPECT_EQ(s.execute("return document.body.inert"), false);
}

// The native confirmation is drawn in the appearance the app shows, and follows a change of it.
TEST_F(UpdateInstall, TheConfirmationIsDarkInDarkAppearanceAndLightInLight) {
  FeedServer feed;
  feed.announce("good");
  Session s(options());
  s.wait_until(kFirstRender, 30000);
  wait_for_banner(s, "ready", std::string("Version ") + kNew + " is ready.");
  struct Step {
    const char* appearance;
    bool dark;
  };
  for (const Step step : {Step{"dark", true}, Step{"light", false}, Step{"dark", true}}) {
    ASSERT_EQ(s.execute_async("quorvAppearance.set(arguments[0]).then(() => done('set'), (e) => done(String(e)));",
                              json::array({step.appearance})),
              json("set"));
    s.wait_until(std::string("return document.documentElement.classList.contains('dark') === ") +
                 (step.dark ? "true" : "false") + ";");
    click_button(s, "Restart to update");
    const std::string dialog = dialog_window();
    ASSERT_FALSE(dialog.empty()) << step.appearance;
    int level = -1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      std::this_thread::sleep_for(200ms);
      level = window_grey(dialog);
    } while ((step.dark ? level >= 90 : level <= 170) && std::chrono::steady_clock::now() < deadline);
    screenshot(std::string("confirm-dialog-") + step.appearance);
    std::printf("confirmation in %s appearance: grey level %d\n", step.appearance, level);
    if (step.dark) {
      EXPECT_LT(level, 90) << "the dialog " << dialog << " in dark appearance";
    } else {
      EXPECT_GT(level, 170) << "the dialog " << dialog << " in light appearance";
    }
    // "Later" (Escape) leaves the update ready and the copy as it was.
    ASSERT_TRUE(press_in_dialog("Escape")) << step.appearance;
    for (int i = 0; i < 100 && dialog_shown(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(dialog_shown()) << step.appearance;
    wait_for_banner(s, "ready", std::string("Version ") + kNew + " is ready.");
  }
  EXPECT_EQ(current(), fs::path("versions") / kOld);
}

TEST_F(UpdateInstall, AnUpdateInstallsRelaunchesAndKeepsTheWorkspace) {
  FeedServer feed;
  feed.announce("good");
  json before;
  {
    Session s(options());
    s.wait_until(kFirstRender, 30000);
    // Some work of the user's in the workspace: onboarding moved on to the brain dump.
    const std::string skip =
        "[...document.querySelectorAll('button')].find((b) => b.textContent.includes("
        "'skip to my brain dump'))";
    s.wait_until("return !!" + skip + ";", 30000);
    s.execute(skip + ".click();");
    for (int i = 0; i < 100; ++i) {
      before = s.execute_async(kWorkspaces);
      if (before.is_array() && !before.empty() && !before[0][1].is_null()) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(before.is_array() && !before.empty() && !before[0][1].is_null()) << before.dump();

    wait_for_banner(s, "ready", std::string("Version ") + kNew + " is ready. Restart when you’re ready.");
    std::this_thread::sleep_for(3s);  // painted, not only in the document
    screenshot("banner-ready");
    click_button(s, "Restart to update");
    std::this_thread::sleep_for(500ms);
    screenshot("confirm-dialog");
    confirm_dialog();
    // The old process quits; the new version starts in its place.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (processes_of(root() / "versions" / kNew / "quorvanel").empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_EQ(current(), fs::path("versions") / kNew);
  EXPECT_EQ(fs::read_symlink(root() / "previous"), fs::path("versions") / kOld);
  EXPECT_EQ(processes_of(root() / "versions" / kOld / "quorvanel"), std::vector<pid_t>{}) << "the old copy has quit";
  const auto relaunched = processes_of(root() / "versions" / kNew / "quorvanel");
  ASSERT_EQ(relaunched.size(), 1u) << "the new version was started";
  EXPECT_EQ(version_of(kDir / "prefix/bin/quorvanel"), std::string("Quorvanel ") + kNew);
  std::this_thread::sleep_for(10s);  // its window painted
  screenshot("relaunched");
  // The relaunched copy was started by the one that quit, so it is ours to end.
  // It may spend a while letting its page finish writing before it exits.
  kill(relaunched.front(), SIGTERM);
  for (int i = 0; i < 300 && kill(relaunched.front(), 0) == 0; ++i) std::this_thread::sleep_for(100ms);

  // The same program, now 2.0.1, on the same data: the workspace is as it was.
  Session again(options());
  again.wait_until(kFirstRender, 30000);
  EXPECT_EQ(again.execute_async(kWorkspaces), before);
  // 2.0.1 finds nothing newer: the feed names its own version.
  EXPECT_EQ(again.execute_async("quorvDesktop.checkForUpdates().then(() => quorvDesktop.getUpdateState()).then(done)"),
            json({{"status", "idle"}}));
}

}  // namespace
