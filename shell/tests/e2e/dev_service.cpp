/*
 * Runs the dev service as a child process through tsx, waits for its ready file, then talks to it
 * over HTTPS with libcurl, trusting the certificate authority file in the service directory. Every
 * request carries the control token read from the ready file, and the destructor stops and reaps
 * the child. The sign-in helpers register a shell script as the https handler under a private XDG
 * data home, so a URL the app opens is appended to a file instead of reaching a browser. sign_in
 * then reads that URL, has the service approve the sign-in id, and passes the callback link back
 * to the binary.
 */
#include "e2e/dev_service.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quorv::e2e {

namespace fs = std::filesystem;

namespace {

// Returning the full byte count tells curl that everything was consumed; any other count would
// abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Only the spellings Location: and location: are matched; substr(9) skips that prefix. Leading
// spaces and the trailing CR/LF are stripped, and a later Location header overwrites an earlier
// one.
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

}  // namespace

std::string service_origin() { return "https://127.0.0.1:" + std::to_string(QUORV_E2E_SERVICE_PORT); }

// Gives empty text when nothing can be read, and the callers treat that like a file not yet
// written.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DevService::DevService() {
  fs::create_directories(QUORV_E2E_SERVICE_DIR);
  ready_ = fs::path(QUORV_E2E_SERVICE_DIR) / "ready.json";
  // A stale ready file from an earlier run would otherwise pass the readiness wait at once.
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
  // The pointers refer into args, which must outlive posix_spawn; the list ends with nullptr as
  // execve requires.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (fs::path(QUORV_E2E_SERVICE_DIR) / "service.log").string();
  // stdout goes to a fresh log readable only by the owner, and stderr is then duplicated onto it,
  // so both streams end up in one file.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawn does not search PATH, hence the absolute tsx path. On failure pid_ is set to -1 so
  // the destructor sends no signal.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ <= 0) throw std::runtime_error("cannot start the dev service");
  // The size check waits until the service has written content, not just created the file. The log
  // is included when the 60 seconds run out.
  if (!eventually([&] { return fs::exists(ready_) && fs::file_size(ready_) > 0; }, std::chrono::seconds(60))) {
    throw std::runtime_error("the dev service did not start: " + read_file(log));
  }
  token_ = json::parse(read_file(ready_)).at("controlToken").get<std::string>();
}

// waitpid after SIGTERM reaps the child, so no zombie remains.
DevService::~DevService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

HttpAnswer DevService::get(const std::string& url) { return exchange("GET", url, ""); }

// Any status other than 200 throws, including one left unset by a failed transfer.
json DevService::control(const std::string& call, const json& body) {
  const auto answer = exchange("POST", service_origin() + "/__control/" + call, body.dump());
  if (answer.status != 200) throw std::runtime_error(call + ": " + std::to_string(answer.status) + " " + answer.body);
  return json::parse(answer.body);
}

HttpAnswer DevService::exchange(const std::string& method, const std::string& url, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  HttpAnswer answer;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, ("X-Control-Token: " + token_).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // For GET no body is attached; for other methods the body string must stay alive until perform
  // returns, which the reference parameter ensures.
  if (method != "GET") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, (fs::path(QUORV_E2E_SERVICE_DIR) / "ca.pem").c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, header_line);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.location);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // The status is filled in only when the transfer succeeds; otherwise the answer keeps its
  // initial status.
  if (curl_easy_perform(curl.get()) == CURLE_OK) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  return answer;
}

void register_recording_browser(const fs::path& data_home) {
  fs::create_directories(data_home / "applications");
  const fs::path program = data_home / "record-url";
  const fs::path record = data_home / "opened-url";
  // The script appends its first argument, one line per call, to the record file, whose path is
  // quoted for the shell.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  // owner_all makes the script executable, which the desktop entry needs.
  fs::permissions(program, fs::perms::owner_all);
  // %u passes the opened URL as the script's argument.
  std::ofstream(data_home / "applications/recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << program.string()
      << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  // Makes the recorder the default handler for https links under this data home.
  std::ofstream(data_home / "applications/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
}

void open_link(const fs::path& data_home, const std::string& link) {
  // The timeout command ends the binary after 20 seconds if it has not exited by then.
  run_capture({"env", "XDG_DATA_HOME=" + data_home.string(), "timeout", "20", QUORV_E2E_BINARY, link});
}

SessionOptions desktop_options(const fs::path& data_home) {
  SessionOptions o;
  o.data_home = data_home;
  o.binary = QUORV_E2E_BINARY;
  o.extra_args = {"--single-instance"};
  return o;
}

void forget_keyring_session() {
  (void)run_capture({"sh", "-c", "secret-tool clear service " QUORV_IDENTIFIER " account session || true"});
}

std::string button_with_text(Session& s, const std::string& label) {
  // The marks left by earlier calls are cleared first, so at most one button carries the target
  // attribute.
  s.execute(
      "for (const b of document.querySelectorAll('button')) b.removeAttribute('data-e2e');"
      "const b = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === arguments[0]);"
      "if (b) b.setAttribute('data-e2e', 'target');",
      json::array({label}));
  return s.find("button[data-e2e=target]");
}

bool page_shows(Session& s, const std::string& text) {
  return s.execute("return document.body.innerText").get<std::string>().find(text) != std::string::npos;
}

void sign_in(Session& s, DevService& service, const fs::path& data_home, const std::string& user_id) {
  const fs::path opened = data_home / "opened-url";
  // Removing the old record keeps a URL from an earlier sign-in from being read as this one.
  fs::remove(opened);
  if (!eventually([&] {
        return s
            .execute("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Sign in')")
            .get<bool>();
      })) {
    throw std::runtime_error("no Sign in button");
  }
  s.click(button_with_text(s, "Sign in"));
  if (!eventually([&] { return fs::exists(opened) && !read_file(opened).empty(); }))
    throw std::runtime_error("no browser opened");
  std::smatch m;
  const std::string url = read_file(opened);
  // The id is the 43 characters from the URL-safe set that follow login?id=.
  if (!std::regex_search(url, m, std::regex(R"(login\?id=([A-Za-z0-9_-]{43}))")))
    throw std::runtime_error("unexpected sign-in page: " + url);
  const std::string id = m[1];
  // The service returns a code for the approved id, and the deep link carries both id and code
  // back to the app.
  const json code = service.control("approve-desktop-sign-in", {{"id", id}, {"userId", user_id}});
  open_link(data_home, "quorvanel-desktop://auth?id=" + id + "&code=" + code.at("code").get<std::string>());
}

// A frame reaches the screen a little after the page changed, so a blank picture is taken again.
void screenshot(const std::string& name) {
  const std::string path = "/tmp/quorv-e2e-" + name + ".png";
  try {
    // More than 8 colours means the page has been drawn. After 20 attempts the last picture is
    // kept, and exceptions, for example from std::stol on unexpected output, are ignored.
    for (int attempt = 0; attempt < 20; ++attempt) {
      run_capture({"import", "-display", std::getenv("DISPLAY"), "-window", "root", path});
      const std::string colours = run_capture({"convert", path, "-format", "%k", "info:"});
      if (std::stol(colours) > 8) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  } catch (const std::exception&) {
    // A missing picture does not decide the test.
  }
}

}  // namespace quorv::e2e
