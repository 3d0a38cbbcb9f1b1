#pragma once
// The records the panels exchange with the main window, checked and cleaned here: the capture
// context, a quick-add submission, a focus action against the latest focus snapshot, and the saved
// mini-focus geometry. Everything here only answers; nothing changes state.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace quorv::panels {

inline constexpr const char* kInvalidWorkspace = "Invalid workspace";
inline constexpr const char* kEntriesCount = "Add between 1 and 200 tasks";
inline constexpr const char* kInvalidSchedule = "Invalid schedule";
inline constexpr const char* kNoteTooLong = "Notes can be up to 20,000 characters.";
inline constexpr const char* kInvalidNote = "Invalid note";
inline constexpr const char* kCaptureBusy = "Please wait for the current operation to finish.";
inline constexpr const char* kWorkspaceChanged = "Workspace changed. Review the destination and try again.";
inline constexpr const char* kCaptureFallback = "Save could not be confirmed. Check your list before trying again.";

inline constexpr const char* kInvalidFocusAction = "Invalid focus action";
inline constexpr const char* kFocusBusy = "Please wait for saving to finish.";
inline constexpr const char* kFocusChanged = "The focused task changed. Review it and try again.";
inline constexpr const char* kFinishFollowUps = "Finish your follow-ups in Quorvanel first.";
inline constexpr const char* kReconnect = "Open Quorvanel to reconnect.";
inline constexpr const char* kFocusFallback = "Save could not be confirmed. Open Quorvanel to check your task.";

// A context the shell keeps: an object with a text workspaceId, a text name and a boolean
// configured. Anything else is not a context.
bool is_capture_context(const nlohmann::json& value);

// The submission with only the members that are relayed, or the first failure's text.
Result<nlohmann::json> clean_submission(const nlohmann::json& value);

// Whether a stored context lets a cleaned submission through to the main window.
bool destination_matches(const std::optional<nlohmann::json>& context, const nlohmann::json& submission);

struct FocusAction {
  std::string workspace_id;
  std::string pass_id;
  std::string task_id;
  std::string kind;
  std::optional<bool> continue_later;
};

// Reads and checks an action (lengths and kind); fails with "Invalid focus action".
Result<FocusAction> decode_focus_action(const nlohmann::json& value);
// The object relayed to the main window (continueLater only when the action has it), without id.
nlohmann::json serialize_focus_action(const FocusAction& action);
// The checks that need the latest snapshot, in order: the action targets what the snapshot shows
// in the phase its kind needs, and an advance has no unsaved follow-ups. Busy is checked before.
Result<void> check_against_snapshot(const FocusAction& action, const std::optional<nlohmann::json>& snapshot);
// Whether the snapshot says the main window is saving.
bool snapshot_busy(const std::optional<nlohmann::json>& snapshot);

// The pass in focus or crossed: none when there is no snapshot or another phase; else the value of
// passId (null when missing).
std::optional<nlohmann::json> active_pass_id(const std::optional<nlohmann::json>& snapshot);
// The snapshot shows a task in focus or crossed off.
bool snapshot_shows_task(const std::optional<nlohmann::json>& snapshot);

struct SavedPlacement {
  double x;
  double y;
  double width;
};
inline constexpr double kMiniDefaultWidth = 320;
inline constexpr double kMiniMinWidth = 280;
inline constexpr double kMiniEdgeMargin = 24;

// The saved x, y and width of mini-focus.json, when all three are usable.
std::optional<SavedPlacement> parse_mini_geometry(std::string_view text);
// The file's content for a frame in logical units; values that are not finite become null.
std::string mini_geometry_json(double x, double y, double width, double height);

// The height a panel is fitted to, or none when the value changes nothing.
std::optional<double> fitted_height(double value, double minimum, double maximum, double current);

}  // namespace quorv::panels
