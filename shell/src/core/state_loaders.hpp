#pragma once
// The state directory and the three state files read at start: appearance.json,
// update-preferences.json and shortcut.json. Every loader falls back instead of failing; only the
// directory itself can stop the start.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/disk_lane.hpp"
#include "runtime/result.hpp"

namespace quorv {

inline constexpr const char* kAppearanceFile = "appearance.json";
inline constexpr const char* kUpdatePreferencesFile = "update-preferences.json";
inline constexpr const char* kShortcutFile = "shortcut.json";
inline constexpr const char* kMiniFocusFile = "mini-focus.json";
inline constexpr const char* kDefaultAppearance = "system";

// The user's data directory joined with the application identifier.
std::filesystem::path state_dir_for(const std::filesystem::path& data_dir, std::string_view identifier);

// Creates the directory and its missing parents (mode 0777 before the umask); an existing
// directory is fine. Fails with the operating system's text.
Result<void> create_state_dir(const std::filesystem::path& dir);

bool is_appearance(std::string_view value);

// "light", "dark" or "system"; anything but one JSON string naming one of them gives "system".
std::string load_appearance(const std::filesystem::path& state_dir);

// The channel names of update-preferences.json, exact and case-sensitive.
std::optional<Channel> parse_channel(std::string_view name);
std::string_view channel_name(Channel channel);
// The file's whole content: {"channel":"stable"} or {"channel":"beta"}.
std::string channel_file_text(Channel channel);

// A missing file is created with the channel the version implies (beta for a "-beta." version);
// any other problem gives stable and leaves the file as it is. active = selected = the channel.
// The creation goes through the disk lane and is waited for.
ChannelPreferences load_channel_preferences(const std::filesystem::path& state_dir, std::string_view version,
                                            DiskLane& disk);

// The accelerator to register at start in its canonical form, or nothing for no global shortcut.
std::optional<std::string> load_shortcut(const std::filesystem::path& state_dir);

}  // namespace quorv
