/*
 * Creates the state directory and reads the state files at start. Each loader reads a whole file
 * with read_whole, which tells a missing file from an unreadable one, and parses it strictly with
 * parse_json. It then checks the shape it expects, and anything else gives that loader's default
 * instead of an error. Only load_channel_preferences writes: for a missing file it queues the
 * implied channel on the disk lane and blocks until the write reports back.
 */
#include "core/state_loaders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <variant>
#include <nlohmann/json.hpp>

#include "core/state_file.hpp"
#include "security/validators.hpp"

namespace quorv {

namespace {

enum class ReadError { Missing, Unreadable };

// The whole file, or why it could not be had. Only "no such file" counts as missing; a
// directory in its place, a permission problem or a read error is unreadable.
std::variant<std::string, ReadError> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file leads load_channel_preferences to create one, so an unreadable file is
  // never overwritten.
  if (fd < 0) return errno == ENOENT ? ReadError::Missing : ReadError::Unreadable;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadError::Unreadable;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Strict JSON: no byte-order mark, no comments; white space around the value is allowed.
std::optional<nlohmann::json> parse_json(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value instead of throwing, and comments
  // are not accepted because ignoring them is not requested.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path state_dir_for(const std::filesystem::path& data_dir, std::string_view identifier) {
  return data_dir / std::string(identifier);
}

Result<void> create_state_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int e = errno;
  // On ENOENT the parents are created first by recursion, then mkdir is retried once; the check
  // against the path's own parent stops the recursion at a root. Example: for a/b/c with only a
  // existing, c fails, b is created, then c.
  if (e == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create_state_dir(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    e = errno;
  }
  struct stat st {};
  // EEXIST counts as success only when the existing entry is a directory; a plain file of that
  // name fails with the EEXIST text.
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(os_error_text(e));
}

bool is_appearance(std::string_view value) { return value == "light" || value == "dark" || value == "system"; }

std::string load_appearance(const std::filesystem::path& state_dir) {
  auto read = read_whole(state_dir / kAppearanceFile);
  if (auto* text = std::get_if<std::string>(&read)) {
    if (auto value = parse_json(*text); value && value->is_string()) {
      const auto& s = value->get_ref<const std::string&>();
      if (is_appearance(s)) return s;
    }
  }
  return kDefaultAppearance;
}

std::optional<Channel> parse_channel(std::string_view name) {
  if (name == "stable") return Channel::Stable;
  if (name == "beta") return Channel::Beta;
  return std::nullopt;
}

std::string_view channel_name(Channel channel) { return channel == Channel::Beta ? "beta" : "stable"; }

std::string channel_file_text(Channel channel) { return nlohmann::json{{"channel", channel_name(channel)}}.dump(); }

ChannelPreferences load_channel_preferences(const std::filesystem::path& state_dir, std::string_view version,
                                            DiskLane& disk) {
  ChannelPreferences prefs;
  prefs.path = state_dir / kUpdatePreferencesFile;
  Channel channel = Channel::Stable;
  auto read = read_whole(prefs.path);
  if (auto* error = std::get_if<ReadError>(&read)) {
    if (*error == ReadError::Missing) {
      // Example: "2.1.0-beta.3" contains "-beta." and implies beta, while "2.1.0-beta" does not
      // and implies stable.
      const Channel implied = version.find("-beta.") != std::string_view::npos ? Channel::Beta : Channel::Stable;
      std::promise<Result<void>> written;
      disk.write(prefs.path, channel_file_text(implied),
                 [&written](Result<void> r) { written.set_value(std::move(r)); });
      // Blocks the caller until the disk lane reports; the implied channel is kept only if the
      // write succeeded, otherwise stable stays.
      if (written.get_future().get()) channel = implied;
    }
  } else if (auto value = parse_json(std::get<std::string>(read)); value && value->is_object()) {
    const auto it = value->find("channel");
    if (it != value->end() && it->is_string()) {
      // An unknown name such as "Beta" gives stable, and the file is left unchanged.
      channel = parse_channel(it->get_ref<const std::string&>()).value_or(Channel::Stable);
    }
  }
  prefs.active = channel;
  prefs.selected = channel;
  return prefs;
}

std::optional<std::string> load_shortcut(const std::filesystem::path& state_dir) {
  const std::string fallback = security::kDefaultShortcut;
  auto read = read_whole(state_dir / kShortcutFile);
  auto* text = std::get_if<std::string>(&read);
  if (!text) return fallback;
  auto value = parse_json(*text);
  if (!value || !value->is_object()) return fallback;
  const auto it = value->find("accelerator");
  // A missing member is no choice at all and gives the default, unlike a member that is present
  // but not a text.
  if (it == value->end()) return fallback;
  // Null, or anything that is not a text, is the stored choice of no shortcut.
  if (!it->is_string()) return std::nullopt;
  auto checked = security::validate_shortcut(it->get_ref<const std::string&>());
  // A failed check and an empty checked value both fall back to the default shortcut.
  if (!checked || !checked->has_value()) return fallback;
  return **checked;
}

}  // namespace quorv
