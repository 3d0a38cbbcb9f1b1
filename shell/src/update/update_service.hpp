#pragma once
// The shell's updates: the channel preferences, the check / download / verify loop with its
// published state, and the install hand-shake with the main window. Product code builds it with
// real facilities (make_product_facilities); tests hand it fakes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "runtime/request_gate.hpp"
#include "runtime/result.hpp"
#include "update/fetch.hpp"

namespace quorv::update {

inline constexpr const char* kRestartNotice = "Restart Quorvanel to apply your update channel.";
inline constexpr const char* kCheckFailed = "Could not check for updates. Try again later.";
inline constexpr const char* kUpdateUnavailable = "Update unavailable. Your work is saved; try again later.";
inline constexpr const char* kSavingFailed = "Could not finish saving. Please try again.";
inline constexpr const char* kUpdateInstalling = "An update is being installed";
inline constexpr const char* kInvalidChannel = "Invalid update channel";
inline constexpr const char* kUpdateStateEvent = "quorv:update-state";
inline constexpr const char* kPrepareUpdateEvent = "quorv:prepare-update";
inline constexpr std::chrono::seconds kUpdateCheckInterval{21'600};
inline constexpr std::chrono::seconds kPrepareUpdateTimeout{15};

struct UpdateFacilities {
  // Emits an event to the main window; delivery failures are ignored.
  std::function<void(std::string_view event, std::string payload_json)> emit_main;
  // Downloads one https address whole (blocking, on an updater thread); ends early once `stop`
  // is set (the service is going away).
  std::function<Result<std::string>(const std::string& url, const Progress& progress, const std::atomic<bool>& stop)>
      fetch;
  // Shows the confirmation dialog and calls back once: true for "Restart and update".
  std::function<void(std::function<void(bool)>)> confirm;
  // Puts the verified archive in place of the running version and arranges the relaunch.
  std::function<Result<void>(const std::string& version, std::string_view archive)> install;
  // Ends the process after a successful install.
  std::function<void()> quit;
  // Runs fn after the delay (the hand-shake's time-out). Empty: a timer thread of the service.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
  std::string public_key;  // minisign, as compiled in
  std::string feed_base;
  std::string running_version;
  std::string target;  // the platform key in the feed
  std::chrono::milliseconds prepare_timeout = kPrepareUpdateTimeout;
  std::chrono::milliseconds check_interval = kUpdateCheckInterval;
  runtime::RequestGate* gate = nullptr;  // the API transport's gate; null when there is none
};

class UpdateService {
 public:
  UpdateService(Quorv& state, UpdateFacilities facilities);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Channel preferences.
  bool restart_required() const;
  nlohmann::json preferences_answer() const;
  Result<nlohmann::json> set_update_channel(const std::string& value);

  // The published state.
  void set_update_state(nlohmann::json state);
  nlohmann::json current_update_state() const;

  // One check, download included; blocks its caller until the outcome is published.
  void run_update_check();
  // The periodic loop on a thread of its own, and one check in the background (the menu item).
  void start_loop();
  void check_in_background();

  // The hand-shake. `done` is called once, when the page may get its null answer.
  bool can_install_update() const;
  void install_update(std::function<void()> done);
  void ready_update(std::function<void()> done);

  // Sets the bodies of the update commands on the dispatcher.
  Result<void> register_commands(bridge::Dispatcher& dispatcher);

 private:
  void publish(nlohmann::json state);
  void prepare_timed_out(std::uint64_t generation);
  void discard_downloaded();
  Result<void> store_downloaded(const std::string& version, const std::string& archive, const std::string& signature);
  void finish_install(std::function<void()> done);
  void spawn(std::function<void()> fn);
  void schedule(std::chrono::milliseconds delay, std::function<void()> fn);

  Quorv& state_;
  UpdateFacilities f_;
  std::atomic<bool> stopping_{false};
  std::mutex threads_mutex_;
  std::condition_variable_any wake_;
  struct Worker {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };
  // Call with threads_mutex_ held. Joins the workers that have finished, then starts one.
  void start_worker(std::function<void(std::stop_token)> fn);
  std::vector<Worker> threads_;
};

// The real facilities: HTTPS downloads (with the test CA of test builds), installation beside the
// running program with a relaunch. The feed base, emit, confirm and quit come from the caller.
UpdateFacilities make_product_facilities(std::string public_key, std::string running_version, std::string ca_file);

}  // namespace quorv::update
