#pragma once
// The one native application state. It is built once by the setup step and lives until the
// process ends; commands, window handlers and runtime tasks all reach the same instance. Every
// field that changes is atomic or sits behind a lock of its own, so no lock is ever held for more
// than the copy or replacement of one field.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/disk_lane.hpp"
#include "runtime/cancel.hpp"
#include "runtime/generation.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/waiting.hpp"

namespace quorv {

namespace transport {
class Transport;
}

enum class Channel { Stable, Beta };

// Where update-preferences.json lives and which channel this process uses and the user chose.
struct ChannelPreferences {
  std::filesystem::path path;
  Channel active = Channel::Stable;
  Channel selected = Channel::Stable;
  // A change of channel is being written: no install is claimed meanwhile.
  bool changing = false;
};

// The global shortcut as the shell sees it: no accelerator means no global shortcut.
struct ShortcutState {
  std::optional<std::string> accelerator;
  std::optional<std::string> error;
  bool operator==(const ShortcutState&) const = default;
};

// A browser sign-in waiting for its deep link: the sign-in identifier and where the code goes.
struct PendingAuth {
  std::string id;
  std::shared_ptr<runtime::AsyncOneShot<std::string>::Sender> sender;
};

// An update that was downloaded and verified, ready to install.
struct DownloadedUpdate {
  std::string version;
  std::filesystem::path archive;
};

enum class OpenRequest : std::uint8_t { Automatic = 0, User = 1, None = 2 };

struct QuickAddState {
  Guarded<ShortcutState> shortcut;
  Guarded<std::optional<nlohmann::json>> capture_context;
  runtime::Generation shortcut_generation;
};

struct MiniFocusState {
  Guarded<std::optional<nlohmann::json>> focus_snapshot;
  Guarded<OpenRequest> open_request{OpenRequest::None};
  runtime::Generation mini_generation;
  std::atomic<bool> mini_suppressed{false};
  std::atomic<bool> open_focus_pending{false};
};

struct UpdateControl {
  explicit UpdateControl(ChannelPreferences loaded) : preferences(std::move(loaded)) {}
  Guarded<ChannelPreferences> preferences;
  Guarded<nlohmann::json> status{nlohmann::json{{"status", "idle"}}};
  Guarded<std::optional<DownloadedUpdate>> downloaded;
  runtime::Generation prepare_generation;
  std::atomic<bool> preparing{false};
  // Held while preparing is set and while a panel takes its request slot (the panels hold their
  // requests): an install cannot start preparing between a panel's busy check and its request, nor
  // a request start once it has. Taken before a slot's own lock, never the other way round.
  std::mutex handoff;
};

struct Quorv {
  // Without a disk lane of the application's runtime, the state gets a lane of its own.
  Quorv(std::filesystem::path state_dir, std::shared_ptr<transport::Transport> transport, std::string appearance,
        ChannelPreferences preferences, std::shared_ptr<DiskLane> disk = nullptr);
  Quorv(const Quorv&) = delete;
  Quorv& operator=(const Quorv&) = delete;

  const std::filesystem::path state_dir;
  // Every write of a state file goes through it.
  const std::shared_ptr<DiskLane> disk;
  // Guarded by its own request gate and inner locks. Absent only when no transport could be made.
  const std::shared_ptr<transport::Transport> transport;
  Guarded<std::map<std::string, runtime::CancelSignal, std::less<>>> in_flight;
  Guarded<std::optional<runtime::CancelSignal>> login_cancel;
  Guarded<std::optional<PendingAuth>> pending_auth;
  Guarded<std::string> appearance;
  QuickAddState quick;
  MiniFocusState mini;
  UpdateControl update;
};

}  // namespace quorv
