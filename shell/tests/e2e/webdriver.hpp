#pragma once
// End-to-end harness: drives the real quorvanel binary through WebKitWebDriver.
//
// Adding a test: put a file named <topic>_test.cpp in this folder (CMake picks it up into the
// e2e_tests program, labelled "e2e"; a <topic>_long_test.cpp of minutes goes into e2e_long_tests,
// labelled "e2e-long"), include this header and start a session:
//
//   TEST(MyJourney, Does) {
//     quorv::e2e::Session s;                       // fresh data folder, app at app://localhost/app
//     s.wait_until("return document.querySelector('#root')?.childElementCount > 0");
//     auto button = s.find("[data-testid=save]");
//     s.click(button);
//     EXPECT_EQ(s.text(s.find("h1")), "Saved");
//     auto answer = s.execute_async("quorvDesktop.getUpdateState().then(done, e => done(e.message))");
//   }
//
// Scripts run as function bodies in the page (use `return`); execute_async passes a `done`
// callback. Sessions need a display: make test runs the suite under scripts/test-env, and by hand
// it is `scripts/test-env ctest --test-dir <build> -L e2e`.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorv::e2e {

using nlohmann::json;

struct SessionOptions {
  // The XDG data folder the app keeps its web data in; empty: a fresh one removed at the end.
  std::filesystem::path data_home;
  std::vector<std::string> extra_args;
  std::map<std::string, std::string> env;
  // The program the driver starts; empty: the built binary.
  std::string binary{};
};

class Session {
 public:
  explicit Session(SessionOptions options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  json execute(const std::string& script, json args = json::array());
  // `done` is the callback the script must call with its answer.
  json execute_async(const std::string& script, json args = json::array());
  // Repeats the script until it answers true; throws after the time limit.
  void wait_until(const std::string& script, int timeout_ms = 15000);

  std::string find(const std::string& css);  // element reference
  void click(const std::string& element);
  // Types the text into the element as key presses ("\uE007" is Enter).
  void type(const std::string& element, const std::string& text);
  std::string text(const std::string& element);
  json window_rect();
  // The windows the driver can reach (the panels too), the current one, and moving to another.
  std::vector<std::string> window_handles();
  std::string window_handle();
  void switch_to_window(const std::string& handle);
  // Makes the window whose page lies at `path` the target of later commands ("main": the window
  // on neither panel path), waiting for a panel whose page loads later; throws after the limit.
  void switch_to_page(const std::string& path, int timeout_ms = 20000);
  std::string url();

  // Ends the session; the app process goes with it.
  void close();
  // Quits the app the way a desktop session ends it (SIGTERM) and waits for it to exit; true when
  // it exited on its own within the time limit. The default leaves room for the app's own wait on
  // its pages' writes (up to 15 s) on a busy machine.
  bool quit_app(int timeout_ms = 30000);
  // Waits for the app to exit of its own accord (a Quit from its menu or keyboard); true when it
  // did within the time limit.
  bool wait_for_app_exit(int timeout_ms = 30000);
  // Kills the app and the engine processes it started with SIGKILL, all at once, as a crash or
  // the out-of-memory killer leaves it, and waits until they are gone. The session is over then.
  void kill_app();

  const std::filesystem::path& data_home() const { return data_home_; }

 private:
  // Waits for the driver and opens the session on the app it launches.
  void start_session(const SessionOptions& options);
  json command(const std::string& method, const std::string& path, const json& body = nullptr);

  std::filesystem::path data_home_;
  bool own_data_home_ = false;
  int driver_pid_ = -1;
  int port_ = 0;
  std::string session_;
};

// The built binary under test.
std::string binary_path();

// Runs a program and returns its standard output; throws when it fails.
std::string run_capture(const std::vector<std::string>& argv);

// Runs xdotool with these arguments on the test display; its output, or throws when it fails.
std::string xdotool(std::vector<std::string> args);

// Gives the X keyboard focus to the visible window with this exact title, so keys pressed
// through the X server reach it; on a loaded machine the window manager may not have yet.
void give_keyboard_to(const std::string& title);

// A script that answers true once the page has rendered into its root.
inline constexpr const char* kPageRendered =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";

}  // namespace quorv::e2e
