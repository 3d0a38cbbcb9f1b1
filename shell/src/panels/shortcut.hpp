#pragma once
// The global shortcut that shows quick add from any application: registered with the desktop,
// kept in shortcut.json, read and changed by the main window, and suspended while the main
// window records a new combination (so pressing the old one reaches the recorder).
//
// Threads: everything here runs on the GTK thread (commands posted there, the setup step, the
// main window's focus handler and GTK timers) except the file write, which goes to the disk lane
// and comes back; the state itself sits behind its own lock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "platform/global_hotkeys.hpp"
#include "runtime/result.hpp"

namespace quorv::panels {

inline constexpr const char* kShortcutTaken = "That shortcut is unavailable. Choose another combination.";
inline constexpr std::chrono::seconds kShortcutSuspendLimit{60};

struct ShortcutContext {
  QuickAddState& quick;
  platform::GlobalHotkeys& hotkeys;
  std::filesystem::path file;  // shortcut.json
  // Writes the whole file off the GTK thread; done gets the outcome on any thread.
  std::function<void(const std::filesystem::path&, std::string, std::function<void(Result<void>)> done)>
      write_state_file;
  // Runs fn on the GTK thread.
  std::function<void(std::function<void()>)> post_to_ui;
  // Runs fn on the GTK thread after the delay.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // The key was pressed; the time is the key event's.
  std::function<void(std::uint32_t time)> pressed;
  std::chrono::milliseconds suspend_limit = kShortcutSuspendLimit;
};

class GlobalShortcut {
 public:
  explicit GlobalShortcut(ShortcutContext context) : c_(std::move(context)) {}

  // The registration the setup step asks for; false when the desktop refuses it.
  bool register_accelerator(const std::string& accelerator);
  // {"accelerator": text or null, "error": text (only when there is one)}.
  nlohmann::json state() const;
  // Answers the new state or the failure text through done, on the GTK thread.
  void set(const std::optional<std::string>& value, std::function<void(Result<nlohmann::json>)> done);
  void set_suspended(bool suspend);

 private:
  ShortcutContext c_;
};

}  // namespace quorv::panels
