#pragma once
// The dev service for the desktop end-to-end tests: started on its loopback port with the
// throwaway CA the e2e build trusts, steered through its control calls, and a desktop sign-in
// played against it the way the browser does.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

namespace quorv::e2e {

// The service's origin as the e2e build knows it.
std::string service_origin();

std::string read_file(const std::filesystem::path& path);

// Repeats the check until it holds or the time is up; answers the last check.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string location;
};

class DevService {
 public:
  DevService();
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  HttpAnswer get(const std::string& url);
  // One control call (see apps/dev-service/src/remoteControl.ts); throws unless it answers 200.
  json control(const std::string& call, const json& body = json::object());

 private:
  HttpAnswer exchange(const std::string& method, const std::string& url, const std::string& body);

  pid_t pid_ = -1;
  std::filesystem::path ready_;
  std::string token_;
};

// Makes a recording program the desktop's https handler inside this XDG data folder: each
// address it is asked to open is appended to <data_home>/opened-url.
void register_recording_browser(const std::filesystem::path& data_home);

// A later launch with a link, as the browser hands it to the running desktop instance.
void open_link(const std::filesystem::path& data_home, const std::string& link);

// The e2e binary with a data folder of its own, as one instance.
SessionOptions desktop_options(const std::filesystem::path& data_home);

// Clears the session the keyring holds for the app.
void forget_keyring_session();

// Signs the running app in as the user: "Sign in", the browser step approved through the
// control call, and the return link. The data folder must have the recording browser.
void sign_in(Session& s, DevService& service, const std::filesystem::path& data_home, const std::string& user_id);

// Marks the button whose visible text is the label and answers its reference.
std::string button_with_text(Session& s, const std::string& label);

bool page_shows(Session& s, const std::string& text);

// What the display shows, for a person to look at afterwards (/tmp/quorv-e2e-<name>.png).
void screenshot(const std::string& name);

}  // namespace quorv::e2e
