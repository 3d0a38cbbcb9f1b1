// Signing in from the desktop as a user does: "Sign in" opens the service's page in the browser
// (here a recording https handler registered in the test's own XDG folder, reached through the
// real GIO path), the test plays the browser against the dev service, and the return link is
// handed to the running instance by a second launch, as a browser does. The session lands in the
// real keyring (gnome-keyring under scripts/test-env), survives a restart and goes on sign-out.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/webdriver.hpp"

extern char** environ;

using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOrigin = "https://127.0.0.1:" + std::to_string(QUORV_E2E_SERVICE_PORT);

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return check();
}

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string location;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

size_t header_line(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  if (line.rfind("Location:", 0) == 0 || line.rfind("location:", 0) == 0) {
    std::string value = line.substr(9);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    *static_cast<std::string*>(out) = value;
  }
  return size * n;
}

// The dev service on its loopback port, with the throwaway CA the e2e build trusts.
class DevService {
 public:
  DevService() {
    fs::create_directories(QUORV_E2E_SERVICE_DIR);
    ready_ = fs::path(QUORV_E2E_SERVICE_DIR) / "ready.json";
    fs::remove(ready_);
    const std::string repo = QUORV_REPO_DIR;
    std::vector<std::string> args{repo + "/node_modules/.bin/tsx",
                                  repo + "/apps/dev-service/src/cli.ts",
                                  "--host",
                                  "127.0.0.1",
                                  "--port",
                                  std::to_string(QUORV_E2E_SERVICE_PORT),
                                  "--tls-dir",
                                  QUORV_E2E_SERVICE_DIR,
                                  "--control",
                                  "--ready-file",
                                  ready_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (fs::path(QUORV_E2E_SERVICE_DIR) / "service.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) throw std::runtime_error("cannot start the dev service");
    if (!eventually([&] { return fs::exists(ready_) && fs::file_size(ready_) > 0; }, 60s)) {
      throw std::runtime_error("the dev service did not start: " + read_file(log));
    }
    token_ = json::parse(read_file(ready_)).at("controlToken").get<std::string>();
  }
  ~DevService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  HttpAnswer get(const std::string& url) { return exchange("GET", url, ""); }
  json control(const std::string& call, const json& body = json::object()) {
    const auto answer = exchange("POST", kOrigin + "/__control/" + call, body.dump());
    if (answer.status != 200) throw std::runtime_error(call + ": " + std::to_string(answer.status) + " " + answer.body);
    return json::parse(answer.body);
  }

 private:
  HttpAnswer exchange(const std::string& method, const std::string& url, const std::string& body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    HttpAnswer answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("X-Control-Token: " + token_).c_str());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, (fs::path(QUORV_E2E_SERVICE_DIR) / "ca.pem").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.location);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    if (curl_easy_perform(curl.get()) == CURLE_OK)
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    return answer;
  }

  pid_t pid_ = -1;
  fs::path ready_;
  std::string token_;
};

// The desktop's https handler for this test: writes the address it was given to a file.
void register_recording_browser(const fs::path& data_home) {
  fs::create_directories(data_home / "applications");
  const fs::path program = data_home / "record-url";
  const fs::path record = data_home / "opened-url";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  std::ofstream(data_home / "applications/recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << program.string()
      << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  std::ofstream(data_home / "applications/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
}

// The session item in the keyring, as another program of the desktop reads it.
std::string keyring_item() {
  try {
    return quorv::e2e::run_capture({"secret-tool", "lookup", "service", QUORV_IDENTIFIER, "account", "session"});
  } catch (const std::exception&) {
    return "";  // no item
  }
}

// A later launch with the return link, as the browser hands it to the desktop.
void open_link(const fs::path& data_home, const std::string& link) {
  quorv::e2e::run_capture({"env", "XDG_DATA_HOME=" + data_home.string(), "timeout", "20", QUORV_E2E_BINARY, link});
}

// What the display shows, for a person to look at afterwards (/tmp/quorv-e2e-<name>.png). A
// frame reaches the screen a little after the page changed, so a blank picture is taken again.
void screenshot(const std::string& name) {
  const std::string path = "/tmp/quorv-e2e-" + name + ".png";
  try {
    for (int attempt = 0; attempt < 20; ++attempt) {
      quorv::e2e::run_capture({"import", "-display", std::getenv("DISPLAY"), "-window", "root", path});
      const std::string colours = quorv::e2e::run_capture({"convert", path, "-format", "%k", "info:"});
      if (std::stol(colours) > 8) return;
      std::this_thread::sleep_for(200ms);
    }
  } catch (const std::exception&) {
    // A missing picture does not decide the test.
  }
}

SessionOptions app_options(const fs::path& data_home) {
  SessionOptions o;
  o.data_home = data_home;
  o.binary = QUORV_E2E_BINARY;
  o.extra_args = {"--single-instance"};
  return o;
}

constexpr const char* kVisibleText = "return document.body.innerText";

bool page_shows(Session& s, const std::string& text) {
  return s.execute(kVisibleText).get<std::string>().find(text) != std::string::npos;
}

std::string button_with_text(Session& s, const std::string& label) {
  s.execute(
      "for (const b of document.querySelectorAll('button')) b.removeAttribute('data-e2e');"
      "const b = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === arguments[0]);"
      "if (b) b.setAttribute('data-e2e', 'target');",
      json::array({label}));
  return s.find("button[data-e2e=target]");
}

TEST(DesktopSignIn, ThroughTheBrowserIntoTheKeyringAcrossARestartAndOutAgain) {
  DevService service;
  const json ana = service.control("create-user", {{"name", "Ana"}, {"email", "ana@example.test"}});
  const std::string ana_id = ana.at("id").get<std::string>();
  // Ana already works with Quorvanel elsewhere: her list is set up.
  service.control(
      "apply-action",
      {{"accountId", ana_id}, {"action", {{"kind", "setup"}, {"timezone", "UTC"}, {"titles", {"From the phone"}}}}});

  char t[] = "/tmp/quorv-e2e-signin-XXXXXX";
  const fs::path data_home = mkdtemp(t);
  register_recording_browser(data_home);
  (void)quorv::e2e::run_capture({"sh", "-c", "secret-tool clear service " QUORV_IDENTIFIER " account session || true"});

  {
    Session s(app_options(data_home));
    s.wait_until("return document.querySelector('#root')?.childElementCount > 0");
    ASSERT_TRUE(eventually([&] {
      return s.execute("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Sign in')")
          .get<bool>();
    }));
    screenshot("signin-1-signed-out");
    s.click(button_with_text(s, "Sign in"));

    // The browser got exactly the service's sign-in page for this sign-in.
    const fs::path opened = data_home / "opened-url";
    ASSERT_TRUE(eventually([&] { return fs::exists(opened) && !read_file(opened).empty(); })) << "no browser opened";
    std::string login_url = read_file(opened);
    ASSERT_EQ(login_url.back(), '\n');
    login_url.pop_back();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(login_url, m,
                                 std::regex(std::regex_replace(kOrigin, std::regex(R"([.])"), R"(\.)") +
                                            R"(/auth/desktop/login\?id=([A-Za-z0-9_-]{43})&chooser=1)")))
        << login_url;
    const std::string id = m[1];
    EXPECT_TRUE(eventually([&] { return page_shows(s, "Finish signing in in your browser."); }));
    screenshot("signin-2-waiting");

    // The browser step: the page, the user's choice, and the redirect to the return link.
    ASSERT_EQ(service.get(login_url).status, 200);
    const auto approved = service.get(kOrigin + "/auth/desktop/approve?id=" + id + "&user=" + ana_id);
    ASSERT_TRUE(approved.status == 302 || approved.status == 303) << approved.status << approved.body;
    ASSERT_EQ(approved.location.rfind("quorvanel-desktop://auth?id=" + id + "&code=", 0), 0u) << approved.location;
    // A link for another sign-in changes nothing; the real one completes it.
    open_link(data_home, "quorvanel-desktop://auth?id=" + std::string(43, 'x') + "&code=nothing");
    open_link(data_home, approved.location);

    ASSERT_TRUE(eventually([&] { return page_shows(s, "From the phone"); }, 30s)) << s.execute(kVisibleText);
    EXPECT_FALSE(page_shows(s, "Finish signing in in your browser."));
    screenshot("signin-3-signed-in");
    const std::string item = keyring_item();
    EXPECT_NE(item.find("\"raw_cookie\": \"quorv_session="), std::string::npos) << item;

    // A task added here reaches the service.
    const auto composer = s.find("input[aria-label='Add a task to the list']");
    s.type(composer, "Added on the desktop\xEE\x80\x87");  // U+E007: Enter
    EXPECT_TRUE(eventually([&] {
      const json doc = service.control("workspace", {{"accountId", ana_id}});
      return doc.dump().find("Added on the desktop") != std::string::npos;
    })) << "the task never reached the service";
    screenshot("signin-4-task-added");
    EXPECT_TRUE(s.quit_app());
  }

  {
    // Restarted: the session comes back from the keyring; the service sees it.
    const auto before = service.control("requests").size();
    Session s(app_options(data_home));
    s.wait_until("return document.querySelector('#root')?.childElementCount > 0");
    EXPECT_TRUE(eventually([&] {
      const json log = service.control("requests");
      for (std::size_t i = before; i < log.size(); ++i) {
        if (log[i].value("path", "") == "/auth/session" && log[i].value("status", json(0)) == json(200)) return true;
      }
      return false;
    })) << "no signed-in session check after the restart";
    ASSERT_TRUE(eventually([&] { return page_shows(s, "Added on the desktop"); }));
    EXPECT_FALSE(
        s.execute("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Sign in')")
            .get<bool>());
    screenshot("signin-5-after-restart");

    // Sign out from the account menu: the keyring keeps no session.
    s.click(button_with_text(s, "Ana"));
    ASSERT_TRUE(eventually([&] { return page_shows(s, "Sign out"); }));
    s.click(s.find("[role=menuitem]"));
    ASSERT_TRUE(eventually([&] {
      const std::string now = keyring_item();
      return now.find("quorv_session") == std::string::npos;
    })) << keyring_item();
    EXPECT_EQ(json::parse(keyring_item(), nullptr, false), json::array());
    EXPECT_TRUE(eventually([&] { return page_shows(s, "Sign in"); }));
    screenshot("signin-6-signed-out");
  }
  fs::remove_all(data_home);
}

}  // namespace
