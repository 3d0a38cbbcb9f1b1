#pragma once
// The two floating panels beside the main window and the relays between them and the main window:
// the quick-add panel (captures into the workspace the main window has open) and the mini-focus
// panel (shows the focused task while the main window is in the background, and shows itself when
// it should). Only the main window writes the workspace: the panels' requests travel to it as
// events and wait for its answer.
//
// Threads: window work runs on the GTK thread (inline commands, window events, timers); the two
// relaying commands run on the runtime and touch windows only through the host, which queues.
// A relayed request holds no thread while it waits: the answer or the time-out, both on the GTK
// thread, finishes it, whichever takes its slot first.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "panels/pending_reply.hpp"
#include "platform/panel_windows.hpp"
#include "platform/webview_host.hpp"
#include "runtime/generation.hpp"
#include "runtime/result.hpp"

namespace quorv::panels {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kQuickAdd = "quick-add";
inline constexpr const char* kMiniFocus = "mini-focus";
inline constexpr std::chrono::milliseconds kMiniRecheckDelay{120};
inline constexpr std::chrono::milliseconds kVisibilityDelay{50};
// A drag sends a burst of moves; the mini-focus frame is saved once they have stopped this long.
inline constexpr std::chrono::milliseconds kGeometrySaveDelay{400};

struct PanelsContext {
  QuickAddState& quick;
  MiniFocusState& mini;
  const std::atomic<bool>& preparing;  // an update install is being prepared
  std::mutex& handoff;                 // taken with preparing, see UpdateControl
  std::filesystem::path state_dir;
  std::string title;
  platform::WebviewHost& host;
  platform::PanelWindows& windows;
  std::function<void()> show_main_window;                         // GTK thread
  std::function<std::string(std::string_view role)> init_script;  // the bridge script of a role
  // Queues a whole state file on the disk lane (through a sibling and a rename).
  std::function<void(const std::filesystem::path&, std::string)> write_state_file;
  std::chrono::milliseconds reply_timeout = std::chrono::seconds(15);
};

// How long after the quick-add panel lost the focus it is hidden, unless it has it back by then.
inline constexpr std::chrono::milliseconds kFocusLossCheck{250};
// The quick-add page loads this long after the main window first published where captures go
// (its workspace is open and its screen drawn), or at the first show if that comes sooner, so
// that at start the panel's page does not compete with the main window's.
inline constexpr std::chrono::milliseconds kQuickAddLoadDelay{1000};

class Panels {
 public:
  explicit Panels(PanelsContext context) : c_(std::move(context)) {}
  // Saves a mini-focus frame still waiting for its drag to settle (at quit).
  ~Panels();
  Panels(const Panels&) = delete;
  Panels& operator=(const Panels&) = delete;

  // Window side, GTK thread.
  Result<void> create_quick_add_window();
  // event_time: the key press that asked for it, 0 for a menu item.
  void show_quick_add(std::uint32_t event_time = 0);
  // The shortcut: shows the panel, or puts it away when it was up.
  void toggle_quick_add(std::uint32_t event_time);
  void open_mini_focus(bool user);
  void on_quick_add_event(platform::PanelEvent event);
  void on_mini_focus_event(platform::PanelEvent event);
  void fit_window_height(std::string_view label, double value, double minimum, double maximum);
  bool is_window_shown(std::string_view label);

  // Mini-focus rules, GTK thread.
  void schedule_mini_focus_check();
  bool should_show_mini();
  void hide_mini_focus(bool user);
  void emit_focus_visibility();
  nlohmann::json focus_visibility();

  // Command bodies. Inline ones run on the GTK thread; submit and mini_action on the runtime.
  Result<nlohmann::json> quick_hide();
  Result<nlohmann::json> quick_main();
  Result<nlohmann::json> capture_context(const nlohmann::json& value);
  nlohmann::json quick_context();
  // `done` gets the outcome once: at once for a refusal, later for a relayed request.
  using Done = std::function<void(Result<void>)>;
  void quick_submit(const nlohmann::json& value, Done done);
  Result<nlohmann::json> focus_snapshot(const nlohmann::json& value);
  nlohmann::json mini_snapshot();
  Result<nlohmann::json> mini_hide();
  Result<nlohmann::json> mini_main();
  void mini_action(const nlohmann::json& value, Done done);
  void capture_result(const bridge::ResultMessage& message);
  void focus_result(const bridge::ResultMessage& message);

  // An update may be installed only while neither panel waits for an answer.
  bool replies_idle() const;

  // Each panel's request on its way to the main window, at most one each.
  Slot& capture_request() { return capture_request_; }
  Slot& focus_request() { return focus_request_; }

 private:
  struct Waiter;
  using Receiver = runtime::OneShot<bridge::ResultMessage>::Receiver;
  void relay(Slot& slot, std::string id, Receiver receiver, const char* event, nlohmann::json request,
             const char* fallback, Done done);
  void finish(const std::string& id, bool timed_out);
  void fail_send(const std::string& id, std::string error);
  void apply_pending_request();
  void notify_visibility_later();
  std::optional<platform::PanelSpec> mini_spec();
  void save_geometry();

  // GTK thread only: the mini-focus frame last seen, and whether it still waits to be saved.
  std::optional<std::string> geometry_;
  bool geometry_unsaved_ = false;
  runtime::Generation geometry_generation_;

  PanelsContext c_;
  std::uint64_t quick_focus_checks_ = 0;  // GTK thread
  bool quick_load_queued_ = false;        // GTK thread
  // The requests, and for each the one waiting for its outcome, by request id.
  Slot capture_request_;
  Slot focus_request_;
  Guarded<std::map<std::string, std::shared_ptr<Waiter>>> waiters_;
};

}  // namespace quorv::panels
