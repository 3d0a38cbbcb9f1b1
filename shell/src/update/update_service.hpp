#pragma once
// The shell's updates: the channel preferences, the check / download / verify loop with its
// published state, and the install hand-shake with the main window. Product code builds it with
// real facilities (make_product_facilities); tests hand it fakes. Its work runs as tasks and
// timers of the asynchronous runtime; the runtime's stop ends its timers and downloads first.
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/features.hpp"
#include "runtime/request_gate.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"
#include "update/fetch.hpp"

namespace quorv::update {

inline constexpr const char* kRestartNotice = "Restart Quorvanel to apply your update channel.";
inline constexpr const char* kCheckFailed = "Could not check for updates. Try again later.";
inline constexpr const char* kUpdateUnavailable = "Update unavailable. Your work is saved; try again later.";
inline constexpr const char* kSavingFailed = "Could not finish saving. Please try again.";
inline constexpr const char* kUpdateInstalling = "An update is being installed";
inline constexpr const char* kInvalidChannel = "Invalid update channel";
// Why updates are off for this copy; a requested check shows it instead of failing every time.
inline constexpr const char* kUpdatesOffReadOnly =
    "Updates are off: Quorvanel is installed in a folder you can’t change. Update it the way it was installed.";
inline constexpr const char* kUpdatesOffNotInstalled =
    "Updates are off: this copy of Quorvanel was not installed, so it can’t replace itself.";
inline constexpr const char* kUpdateStateEvent = "quorv:update-state";
inline constexpr const char* kPrepareUpdateEvent = "quorv:prepare-update";
inline constexpr std::chrono::seconds kUpdateCheckInterval{21'600};
inline constexpr std::chrono::seconds kPrepareUpdateTimeout{15};

struct UpdateFacilities {
  // Emits an event to the main window; delivery failures are ignored.
  std::function<void(std::string_view event, std::string payload_json)> emit_main;
  // Downloads one https address whole, at most max_bytes (blocking, on a runtime worker); ends
  // early once `stop` is set (the service is going away).
  std::function<Result<std::string>(const std::string& url, std::uint64_t max_bytes, const Progress& progress,
                                    const std::atomic<bool>& stop)>
      fetch;
  // Writes a state file whole (the state-file writer).
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write_file;
  // Set: this copy cannot update itself (why, as the user reads it); no check runs.
  std::optional<std::string> off_reason;
  // Shows the confirmation dialog and calls back once: true for "Restart and update".
  std::function<void(std::function<void(bool)>)> confirm;
  // Puts the verified archive in place of the running version and arranges the relaunch.
  std::function<Result<void>(const std::string& version, std::string_view archive)> install;
  // Ends the process after a successful install.
  std::function<void()> quit;
  // Runs fn after the delay (the hand-shake's time-out). Empty: a timer on the runtime.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
  // Runs just before the service queues a task or arms a timer, on the thread doing it; tests
  // hold that thread there. Empty in product.
  std::function<void()> before_queueing;
  // Where the checks, the loop's timer and the channel writes run. Required.
  runtime::Runtime* runtime = nullptr;
  std::string public_key;  // minisign, as compiled in
  std::string feed_base;
  std::string running_version;
  std::string target;  // the platform key in the feed
  std::chrono::milliseconds prepare_timeout = kPrepareUpdateTimeout;
  std::chrono::milliseconds check_interval = kUpdateCheckInterval;
  runtime::RequestGate* gate = nullptr;  // the API transport's gate; null when there is none
  // Whether neither panel waits for the main window's answer to a request, read under the
  // hand-off lock (see UpdateControl). Empty: no panel ever waits.
  std::function<bool()> replies_idle;
};

class UpdateService final : public UpdaterFeature {
 public:
  UpdateService(Quorv& state, UpdateFacilities facilities);
  ~UpdateService() override;
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Channel preferences.
  bool restart_required() const;
  nlohmann::json preferences_answer() const;
  Result<nlohmann::json> set_update_channel(const std::string& value);
  // The same as a job of the state's disk lane, in order with the other state-file writes; `done`
  // gets the answer there.
  void set_update_channel(std::string value, std::function<void(Result<nlohmann::json>)> done);

  // The published state.
  void set_update_state(nlohmann::json state);
  nlohmann::json current_update_state() const;

  // One check, download included. Only one runs at a time: a request while one runs joins it and
  // is answered with it. `done` runs on the thread that ran the check.
  void run_update_check(std::function<void()> done);
  // The same, blocking its caller until the outcome is published.
  void run_update_check();
  // The periodic loop, and one check in the background (the menu item), on the runtime.
  void start_loop() override;
  void check_in_background() override;
  // Ends the loop, the timers and any download; later requests do nothing. The runtime's stop
  // calls it; the destructor too, and then waits for the service's running tasks.
  void shutdown();

  // The hand-shake. `done` is called once, when the page may get its null answer.
  bool can_install_update() const;
  void install_update(std::function<void()> done);
  void ready_update(std::function<void()> done);

  // The bodies of the update commands.
  std::vector<bridge::CommandBody> commands() override;

 private:
  bool installable_apart_from_channel() const;
  void publish(nlohmann::json state);
  void prepare_timed_out(std::uint64_t generation);
  void discard_downloaded();
  void clear_leftovers();
  Result<void> store_downloaded(const std::string& version, const std::string& archive, const std::string& signature);
  void finish_install(std::function<void()> done);
  void check_now();
  void loop_step();
  void spawn(std::function<void()> fn);
  void schedule(std::chrono::milliseconds delay, std::function<void()> fn);
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Counts the service's tasks and timer waits, so the destructor can wait for them.
  void task_started();
  void task_ended();

  Quorv& state_;
  UpdateFacilities f_;
  std::atomic<bool> stopping_{false};
  runtime::Runtime::HookId stop_hook_ = 0;

  std::mutex tasks_mutex_;
  std::condition_variable tasks_idle_;
  int tasks_ = 0;
  std::set<std::shared_ptr<asio::steady_timer>> timers_;
  std::once_flag leftovers_cleared_;

  // The running check and the requests that joined it.
  std::mutex flight_mutex_;
  bool flight_ = false;
  std::vector<std::function<void()>> joined_;
};

// Why a copy running as `program` cannot update itself: not in an installed layout, or installed
// where its user cannot write. Nothing when it can.
std::optional<std::string> off_reason_for(const std::filesystem::path& program);
std::filesystem::path running_program();

// The real facilities: HTTPS downloads (with the test CA of test builds), installation beside the
// running program with a relaunch. The feed base, emit, confirm and quit come from the caller.
UpdateFacilities make_product_facilities(std::string public_key, std::string running_version, std::string ca_file);

}  // namespace quorv::update
