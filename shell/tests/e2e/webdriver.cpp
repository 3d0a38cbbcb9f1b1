/*
 * Runs the app binary under WebKitWebDriver for end-to-end tests and drives it over the W3C
 * WebDriver HTTP protocol. A Session picks a free loopback port, spawns the driver with a private
 * XDG_DATA_HOME, polls its /status, then opens a WebDriver session that makes the driver launch
 * the binary with --automation. Every later call goes through command(), which adds the session
 * prefix and throws on no connection, unreadable JSON or a non-200 status. The app is taken as the
 * second entry of descendants(driver_pid_); tear-down stops that whole tree and waits until every
 * thread has ended. Keyboard input goes through xdotool, run by run_capture.
 */
#include "e2e/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/processes.hpp"

extern char** environ;

namespace quorv::e2e {

namespace {

// Binding to port 0 lets the kernel choose an unused loopback port, read back with getsockname;
// the socket is closed before returning so WebKitWebDriver can bind that number. A failed socket
// call leaves fd at -1, bind then fails, and this throws.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

// A curl write callback: returning the full size*n tells curl every byte was taken, and the body
// accumulates in the std::string passed as WRITEDATA.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// These deleters let unique_ptr free the curl handle and header list on every return path,
// including the early return on a failed transfer.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One HTTP exchange with the driver; status 0 when it could not connect.
std::pair<long, std::string> http(const std::string& method, const std::string& url, const std::string& body) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::string out;
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // GET and DELETE send no body; any other method sends the JSON text as POST fields, while
  // CUSTOMREQUEST keeps the method name on the request line.
  if (method != "GET" && method != "DELETE") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // A refused connection, the 30 s timeout or any other curl error all become status 0 with an
  // empty body; start_session treats that as not ready yet, and command() throws on it.
  if (curl_easy_perform(curl.get()) != CURLE_OK) return {0, ""};
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return {status, out};
}

// The pointers point into the strings of args, so args must outlive the result and must not change
// size; the trailing nullptr is the terminator posix_spawn needs.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// The key under which the W3C WebDriver protocol returns an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

using quorv::testing::descendants;

// Gone, or a zombie whose every thread has ended (its parent, or init, has yet to reap it).
bool has_exited(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    // In a stat line the state letter follows the ')' that closes the command name, so "1234 (app)
    // S ..." is a live thread and returns false. A missing /proc entry sets ec, runs no iteration,
    // and counts as exited.
    if (std::getline(stat, line) && line.find(") Z ") == std::string::npos) return false;
  }
  return true;
}

// Children first (the app the driver started, then its web processes), each by its id: SIGTERM,
// then SIGKILL for whatever is still there after a grace period.
void stop_process_tree(pid_t root) {
  auto tree = descendants(root);
  // Only the root is our child and can be reaped with waitpid; the others are merely signalled.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) ::kill(*it, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // WNOHANG returns 0 while the driver is still running; the loop ends once it is reaped or after
  // 5 s.
  while (::waitpid(root, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : tree) {
    // kill with signal 0 only probes existence; anything still answering, a zombie included, gets
    // SIGKILL.
    if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  }
  ::waitpid(root, &status, 0);
  // A killed process keeps its files, its X connection and the keys it grabbed, until its last
  // thread has left the kernel, which a busy disk can delay; the next app must not start before.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // One 30 s budget is shared by all processes, not 30 s each.
  for (pid_t pid : tree) {
    while (!has_exited(pid) && std::chrono::steady_clock::now() < gone_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

// QUORV_BINARY is fixed at compile time.
std::string binary_path() { return QUORV_BINARY; }

std::string run_capture(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end; closing the read end in the child leaves the
  // parent as its only reader.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> args = argv;
  auto cargs = c_argv(args);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A nonzero exit or a death by signal throws, so a failed xdotool command stops the test instead
  // of passing silently.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return out;
}

std::string xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return run_capture(args);
}

void give_keyboard_to(const std::string& title) {
  // The ^ and $ anchors make the title match the whole window name; when several windows match,
  // only the first id is used, and --sync waits until the focus has actually moved.
  const std::string found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
  xdotool({"windowfocus", "--sync", found.substr(0, found.find('\n'))});
}

Session::Session(SessionOptions options) {
  if (!std::getenv("DISPLAY")) throw std::runtime_error("needs a display: run under scripts/test-env");
  data_home_ = options.data_home;
  // Only a directory created here sets own_data_home_, so tear-down never deletes a home the
  // caller passed in.
  if (data_home_.empty()) {
    char t[] = "/tmp/quorv-e2e-XXXXXX";
    data_home_ = mkdtemp(t);
    own_data_home_ = true;
  }
  port_ = free_port();

  // The driver starts the app itself and hands it this environment.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The inherited XDG_DATA_HOME is dropped and replaced so the app's state lands in data_home_.
    if (entry.starts_with("XDG_DATA_HOME=")) continue;
    // A variable the test sets replaces the one inherited (the first of two would win).
    const std::string name = entry.substr(0, entry.find('='));
    // With options.env holding LANG=C, an inherited LANG=en_US.UTF-8 is skipped here and LANG=C is
    // appended below.
    if (options.env.contains(name)) continue;
    env.push_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + data_home_.string());
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
  std::vector<std::string> args{"WebKitWebDriver", "--port=" + std::to_string(port_), "--host=127.0.0.1"};
  auto cargs = c_argv(args);
  auto cenv = c_argv(env);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The driver's stdout goes to /dev/null; its stderr is still inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, "WebKitWebDriver", &actions, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start WebKitWebDriver");
  // Set before start_session, so both the catch below and the destructor can stop the driver.
  driver_pid_ = pid;
  try {
    start_session(options);
  } catch (...) {
    // No destructor runs for a constructor that throws: the driver would outlive the test and hold
    // its output open, so CTest would wait for it until the test's time limit.
    stop_process_tree(driver_pid_);
    if (own_data_home_) {
      std::error_code ec;
      std::filesystem::remove_all(data_home_, ec);
    }
    throw;
  }
}

void Session::start_session(const SessionOptions& options) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Status 0 means the driver is not listening yet and counts the same as not ready; polled every
  // 50 ms for up to 15 s.
  while (http("GET", base + "/status", "").first != 200) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  json args_json = json::array({"--automation"});
  for (const auto& a : options.extra_args) args_json.push_back(a);
  // --automation is always first, extra_args follow, and a non-empty options.binary replaces the
  // built binary.
  json browser = {{"binary", options.binary.empty() ? binary_path() : options.binary}, {"args", args_json}};
  json caps;
  caps["capabilities"]["alwaysMatch"]["webkitgtk:browserOptions"] = browser;
  // The "/session" path makes command() add no prefix, which matters because session_ is still
  // empty here.
  const json answer = command("POST", "/session", caps);
  session_ = answer.at("sessionId").get<std::string>();
}

Session::~Session() {
  try {
    close();
  } catch (...) {
    // Tear-down goes on: the driver is stopped below either way.
  }
  if (driver_pid_ > 0) stop_process_tree(driver_pid_);
  if (own_data_home_) {
    std::error_code ec;
    std::filesystem::remove_all(data_home_, ec);
  }
}

void Session::close() {
  if (session_.empty()) return;
  // session_ is emptied before the request, so a second close() or the destructor sends no second
  // DELETE; the DELETE's outcome is ignored.
  const std::string id = std::exchange(session_, "");
  http("DELETE", "http://127.0.0.1:" + std::to_string(port_) + "/session/" + id, "");
}

bool Session::quit_app(int timeout_ms) {
  const auto tree = descendants(driver_pid_);
  // Fewer than two entries means there is no app under the driver, so there is nothing to signal.
  if (tree.size() < 2) return false;
  ::kill(tree[1], SIGTERM);  // the driver's child: the binary it launched
  return wait_for_app_exit(timeout_ms);
}

bool Session::wait_for_app_exit(int timeout_ms) {
  const auto tree = descendants(driver_pid_);
  if (tree.size() < 2) return true;  // already gone and reaped
  const pid_t app = tree[1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // has_exited counts a zombie as gone, so this returns true before the driver reaps the app.
    if (has_exited(app)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Session::kill_app() {
  auto tree = descendants(driver_pid_);
  if (tree.size() < 2) throw std::runtime_error("the app is not running");
  // Everything under the app: its web and network processes go down with it, mid-write.
  const pid_t app = tree[1];
  auto doomed = descendants(app);
  // A stopped process cannot start children or write while the rest are collected.
  for (pid_t pid : doomed) ::kill(pid, SIGSTOP);
  // Listed again after SIGSTOP, so children started before the stop took hold are also killed.
  doomed = descendants(app);
  for (pid_t pid : doomed) ::kill(pid, SIGKILL);
  // Cleared so close() sends no DELETE for a session whose browser is gone; the 10 s deadline
  // below is shared by all processes.
  session_.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : doomed) {
    while (!has_exited(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

json Session::command(const std::string& method, const std::string& path, const json& body) {
  // Every path except session creation lives under /session/<id>.
  const std::string prefix = path == "/session" ? "" : "/session/" + session_;
  const auto started = std::chrono::steady_clock::now();
  const auto [status, text] =
      http(method, "http://127.0.0.1:" + std::to_string(port_) + prefix + path, body.is_null() ? "{}" : body.dump());
  // Any value of QUORV_E2E_TRACE, even an empty one, prints each command's method, path, status
  // and time to stderr.
  if (std::getenv("QUORV_E2E_TRACE")) {
    std::fprintf(
        stderr, "[e2e] %s %s -> %ld in %lld ms\n", method.c_str(), path.c_str(), status,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
  }
  if (status == 0) throw std::runtime_error("no answer from WebKitWebDriver for " + path);
  // Parsing without exceptions marks bad JSON as discarded, so the message can include the raw
  // text.
  const json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded()) throw std::runtime_error("unreadable answer for " + path + ": " + text);
  // WebDriver errors arrive as a non-200 status with a JSON error object, which is put into the
  // exception message.
  if (status != 200) throw std::runtime_error(method + " " + path + ": " + reply.dump());
  return reply.at("value");
}

json Session::execute(const std::string& script, json args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", std::move(args)}});
}

json Session::execute_async(const std::string& script, json args) {
  // WebDriver appends the completion callback as the last argument; binding it to done lets
  // scripts finish by calling done(result).
  const std::string body = "const done = arguments[arguments.length - 1];\n" + script;
  return command("POST", "/execute/async", {{"script", body}, {"args", std::move(args)}});
}

void Session::wait_until(const std::string& script, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    try {
      // Only an exact JSON true ends the wait; a truthy value such as 1 or "yes" keeps polling.
      if (execute(script) == json(true)) return;
    } catch (const std::runtime_error& e) {
      // A view whose page has not started yet (a panel loads its page later) runs no script; wait
      // for it like for a false answer. Any other failure is the test's.
      if (std::string(e.what()).find("Could not parse script result") == std::string::npos) throw;
      if (std::chrono::steady_clock::now() > deadline) throw;
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for: " + script);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string Session::find(const std::string& css) {
  const json el = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
  if (!el.is_object() || !el.contains(kElementKey))
    throw std::runtime_error("no element for " + css + ": " + el.dump());
  return el.at(kElementKey).get<std::string>();
}

void Session::click(const std::string& element) { command("POST", "/element/" + element + "/click", json::object()); }

void Session::type(const std::string& element, const std::string& text) {
  command("POST", "/element/" + element + "/value", {{"text", text}});
}

std::string Session::text(const std::string& element) {
  return command("GET", "/element/" + element + "/text").get<std::string>();
}

json Session::window_rect() { return command("GET", "/window/rect"); }

std::vector<std::string> Session::window_handles() {
  return command("GET", "/window/handles").get<std::vector<std::string>>();
}

std::string Session::window_handle() { return command("GET", "/window").get<std::string>(); }

void Session::switch_to_window(const std::string& handle) { command("POST", "/window", {{"handle", handle}}); }

void Session::switch_to_page(const std::string& path, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The do-while checks every window at least once, even with a zero timeout.
  do {
    for (const auto& handle : window_handles()) {
      switch_to_window(handle);
      std::string here;
      try {
        here = execute("return location.pathname").get<std::string>();
      } catch (const std::exception&) {
        continue;  // a panel whose page has not started loading runs no script yet
      }
      // The driver is left switched to the matching window; when nothing matches, it stays on the
      // last window tried.
      const bool panel = here == "/app/quick-add" || here == "/app/mini-focus";
      // A panel whose page has not loaded yet sits at about:blank.
      if (path == "main" ? !panel && here != "blank" : here == path) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("no window at " + path);
}

std::string Session::url() { return command("GET", "/url").get<std::string>(); }

}  // namespace quorv::e2e
