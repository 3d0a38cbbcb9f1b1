/*
 * Tests the loaders for three state files and for the state directory against real files in a
 * scratch folder. Each fixture test gets its own directory, fills it with raw bytes through put,
 * calls a loader, then reads the file back with contents to check whether the loader changed it.
 * The appearance and shortcut loaders only read, so every parameterised case compares the file
 * before and after. The channel loader alone is given the disk lane, and it writes the preferences
 * file when that file is missing.
 */
#include "core/state_loaders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using quorv::Channel;

namespace {

// A fresh directory per test, removed afterwards.
class StateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests from sharing a
    // directory.
    root_ = fs::temp_directory_path() / ("quorv-loaders-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes leftovers from an earlier run that stopped before TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Handed to load_channel_preferences, the only loader here that can write.
  quorv::DiskLane disk_;

  // Binary mode writes the bytes exactly, with no newline translation, and replaces any earlier
  // content.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream out(root_ / name, std::ios::binary);
    out << bytes;
  }
  // Gives nullopt when the file cannot be opened, so a test can compare the result directly with
  // the optional file of its case, absent included.
  std::optional<std::string> contents(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

// Makes a gtest parameter name, which may hold only letters, digits and underscores: each other
// byte becomes '_', so {"value":"dark"} gives __value___dark__. The cast to unsigned char keeps
// bytes such as \xFF from reaching isalnum as negative values.
std::string case_name(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

}  // namespace

TEST(StateDirPath, IsTheDataDirectoryJoinedWithTheIdentifier) {
  EXPECT_EQ(quorv::state_dir_for("/home/u/.local/share", "app.quorvanel.desktop"),
            fs::path("/home/u/.local/share/app.quorvanel.desktop"));
}

using CreateStateDir = StateDir;

// Intermediate directories are created too, and a second call on the finished directory still
// succeeds.
TEST_F(CreateStateDir, CreatesEveryMissingParentAndAcceptsAnExistingDirectory) {
  const fs::path dir = root_ / "a" / "b" / "app.quorvanel.desktop";
  ASSERT_TRUE(quorv::create_state_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(quorv::create_state_dir(dir)) << "an existing directory is fine";
}

// The error text is the system message followed by the error number in parentheses; a plain file
// blocks both the path itself and any path below it.
TEST_F(CreateStateDir, FailsWithTheSystemTextWhenAFileIsInTheWay) {
  put("blocker", "x");
  auto in_place = quorv::create_state_dir(root_ / "blocker");
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error(), "File exists (os error 17)");
  auto below = quorv::create_state_dir(root_ / "blocker" / "inner");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error(), "Not a directory (os error 20)");
}

// With umask 0022 the requested bits 0777 come out as 0755. The old mask is restored before any
// assertion, so a failure cannot leak the mask into later tests.
TEST_F(CreateStateDir, UsesModeBitsFromTheUmask) {
  const mode_t old = ::umask(0022);
  auto made = quorv::create_state_dir(root_ / "m" / "n");
  ::umask(old);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "m" / "n").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// ---- appearance.json ----

struct AppearanceCase {
  // When empty, the test creates no file at all.
  std::optional<std::string> file;  // nothing: no file
  std::string expected;
};

class AppearanceFile : public StateDir, public ::testing::WithParamInterface<AppearanceCase> {};

TEST_P(AppearanceFile, LoadsTheStoredValueOrFallsBackToSystem) {
  const auto& c = GetParam();
  // Comparing contents with the case's file also checks that a missing file is not created.
  if (c.file) put(quorv::kAppearanceFile, *c.file);
  EXPECT_EQ(quorv::load_appearance(root_), c.expected);
  EXPECT_EQ(contents(quorv::kAppearanceFile), c.file) << "nothing is written back";
}

// Only the three exact lowercase JSON strings are accepted, with surrounding whitespace allowed.
// Wrong case, trailing text, a bare word, an array, an object, two values, extra leading bytes,
// invalid bytes and an empty file all give "system". The index prefix keeps names unique when two
// files sanitise to the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppearanceFile,
    ::testing::Values(AppearanceCase{std::nullopt, "system"}, AppearanceCase{"\"light\"", "light"},
                      AppearanceCase{"\"dark\"", "dark"}, AppearanceCase{"\"system\"", "system"},
                      AppearanceCase{" \"dark\"\n", "dark"}, AppearanceCase{"\t\r\n\"light\"  ", "light"},
                      AppearanceCase{"\"Dark\"", "system"}, AppearanceCase{"\"light\" x", "system"},
                      AppearanceCase{"dark", "system"}, AppearanceCase{"\"sepia\"", "system"},
                      AppearanceCase{"", "system"}, AppearanceCase{"[\"dark\"]", "system"},
                      AppearanceCase{"{\"value\":\"dark\"}", "system"}, AppearanceCase{"\"dark\"\"dark\"", "system"},
                      AppearanceCase{"\xEF\xBB\xBF\"dark\"", "system"}, AppearanceCase{"\"dar\xFF\"", "system"}),
    [](const auto& info) { return std::to_string(info.index) + "_" + case_name(info.param.file.value_or("missing")); });

using AppearanceUnreadable = StateDir;

// A read failure is treated like a missing file.
TEST_F(AppearanceUnreadable, ADirectoryInPlaceOfTheFileGivesSystem) {
  fs::create_directory(root_ / quorv::kAppearanceFile);
  EXPECT_EQ(quorv::load_appearance(root_), "system");
}

// ---- update-preferences.json ----

struct ChannelCase {
  std::optional<std::string> file;
  std::string version;
  Channel expected;
  // Compared with the file after loading, so nullopt would mean the file still does not exist.
  std::optional<std::string> file_after;  // the file's content after loading
};

class ChannelFile : public StateDir, public ::testing::WithParamInterface<ChannelCase> {};

// Both the active and the selected channel start equal to the loaded one.
TEST_P(ChannelFile, LoadsTheChannelAndWritesOnlyAMissingFile) {
  const auto& c = GetParam();
  if (c.file) put(quorv::kUpdatePreferencesFile, *c.file);
  const auto prefs = quorv::load_channel_preferences(root_, c.version, disk_);
  EXPECT_EQ(prefs.active, c.expected);
  EXPECT_EQ(prefs.selected, c.expected);
  EXPECT_EQ(prefs.path, root_ / quorv::kUpdatePreferencesFile);
  EXPECT_EQ(contents(quorv::kUpdatePreferencesFile), c.file_after);
  // No temporary file named update-preferences.tmp may remain next to the result.
  EXPECT_FALSE(fs::exists(root_ / "update-preferences.tmp"));
}

// Compact text, the same form that channel_file_text produces.
const std::string kStable = R"({"channel":"stable"})";
const std::string kBeta = R"({"channel":"beta"})";

// With no file, a version with a -beta.N suffix gives Beta: 1.2.0-beta.3 is Beta, but 1.2.0-beta
// without a number is Stable. A valid file wins over the version, extra keys and whitespace
// included. Any invalid file, even an empty one, gives Stable and keeps its bytes, whereas a
// missing file is created.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelFile,
                         ::testing::Values(
                             // Missing: the version decides, and the file is written.
                             ChannelCase{std::nullopt, "0.16.2", Channel::Stable, kStable},
                             ChannelCase{std::nullopt, "1.2.0-beta.3", Channel::Beta, kBeta},
                             ChannelCase{std::nullopt, "1.2.0-beta", Channel::Stable, kStable},
                             // Present: taken when valid, otherwise stable, and never rewritten.
                             ChannelCase{kBeta, "0.16.2", Channel::Beta, kBeta},
                             ChannelCase{kStable, "1.0.0-beta.1", Channel::Stable, kStable},
                             ChannelCase{" { \"channel\" : \"beta\", \"other\": 1 }\n", "0.16.2", Channel::Beta,
                                         " { \"channel\" : \"beta\", \"other\": 1 }\n"},
                             ChannelCase{R"({"channel":"nightly"})", "1.0.0-beta.1", Channel::Stable,
                                         R"({"channel":"nightly"})"},
                             ChannelCase{R"({"channel":"Beta"})", "0.16.2", Channel::Stable, R"({"channel":"Beta"})"},
                             ChannelCase{R"({"channel":5})", "0.16.2", Channel::Stable, R"({"channel":5})"},
                             ChannelCase{R"({"other":"beta"})", "0.16.2", Channel::Stable, R"({"other":"beta"})"},
                             ChannelCase{R"(["beta"])", "0.16.2", Channel::Stable, R"(["beta"])"},
                             ChannelCase{"\"beta\"", "0.16.2", Channel::Stable, "\"beta\""},
                             ChannelCase{"{\"channel\":\"beta\"", "0.16.2", Channel::Stable, "{\"channel\":\"beta\""},
                             ChannelCase{"", "1.0.0-beta.1", Channel::Stable, ""}),
                         [](const auto& info) { return std::to_string(info.index); });

using ChannelUnreadable = StateDir;

// The beta version is not consulted when the path exists but cannot be read, and nothing replaces
// the directory.
TEST_F(ChannelUnreadable, AnUnreadableFileGivesStableAndStaysAsItIs) {
  fs::create_directory(root_ / quorv::kUpdatePreferencesFile);
  const auto prefs = quorv::load_channel_preferences(root_, "1.0.0-beta.1", disk_);
  EXPECT_EQ(prefs.active, Channel::Stable);
  EXPECT_EQ(prefs.selected, Channel::Stable);
  EXPECT_TRUE(fs::is_directory(root_ / quorv::kUpdatePreferencesFile));
}

// The loader does not create the state directory, and a failed first write falls back to Stable
// even though the version is beta.
TEST_F(ChannelUnreadable, AFailedFirstWriteGivesStable) {
  // The directory is gone, so the missing file cannot be written either.
  const fs::path gone = root_ / "gone";
  const auto prefs = quorv::load_channel_preferences(gone, "1.0.0-beta.1", disk_);
  EXPECT_EQ(prefs.active, Channel::Stable);
  EXPECT_EQ(prefs.selected, Channel::Stable);
  EXPECT_FALSE(fs::exists(gone));
}

// Matching is exact: case, surrounding spaces and empty text are refused.
TEST(ChannelNames, ParseOnlyTheTwoExactNamesAndWriteCompactText) {
  EXPECT_EQ(quorv::parse_channel("stable"), Channel::Stable);
  EXPECT_EQ(quorv::parse_channel("beta"), Channel::Beta);
  for (const char* refused : {"Beta", "STABLE", " beta", "beta ", "", "nightly"}) {
    EXPECT_EQ(quorv::parse_channel(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(quorv::channel_file_text(Channel::Beta), kBeta);
  EXPECT_EQ(quorv::channel_file_text(Channel::Stable), kStable);
}

// ---- shortcut.json ----

struct ShortcutCase {
  std::optional<std::string> file;
  // nullopt means the user turned the global shortcut off, which differs from the default.
  std::optional<std::string> expected;  // nothing: no global shortcut
};

class ShortcutFile : public StateDir, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutFile, LoadsTheCanonicalAcceleratorOrTheDefaultOrNone) {
  const auto& c = GetParam();
  if (c.file) put(quorv::kShortcutFile, *c.file);
  EXPECT_EQ(quorv::load_shortcut(root_), c.expected);
  EXPECT_EQ(contents(quorv::kShortcutFile), c.file) << "nothing is written back";
}

// The same value as the canonical form of a stored Control+Alt+Space, so both cases expect it.
const std::optional<std::string> kDefault = std::string("Control+Alt+Space");

// A missing file, {}, a non-object, invalid JSON or an empty file gives the default. An
// accelerator that is null or not a string gives no shortcut. A string that is rejected (Shift+K,
// Meta+K, empty) gives the default. An accepted string comes back with its modifiers reordered:
// Command+Shift+K becomes Shift+Command+K, and Alt+Control+F24 becomes Control+Alt+F24.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutFile,
    ::testing::Values(
        ShortcutCase{std::nullopt, kDefault}, ShortcutCase{R"({"accelerator":null})", std::nullopt},
        ShortcutCase{R"({"accelerator":5})", std::nullopt}, ShortcutCase{R"({"accelerator":true})", std::nullopt},
        ShortcutCase{R"({"accelerator":["Control+K"]})", std::nullopt}, ShortcutCase{"{}", kDefault},
        ShortcutCase{R"({"accelerator":"Shift+K"})", kDefault}, ShortcutCase{R"({"accelerator":"Meta+K"})", kDefault},
        ShortcutCase{R"({"accelerator":""})", kDefault},
        ShortcutCase{R"({"accelerator":"Command+Shift+K"})", std::string("Shift+Command+K")},
        ShortcutCase{R"({"accelerator":"Alt+Control+F24","x":1})", std::string("Control+Alt+F24")},
        ShortcutCase{R"({"accelerator":"Control+Alt+Space"})", kDefault}, ShortcutCase{R"(["Control+K"])", kDefault},
        ShortcutCase{"null", kDefault}, ShortcutCase{"not json", kDefault}, ShortcutCase{"", kDefault}),
    [](const auto& info) { return std::to_string(info.index); });

using ShortcutUnreadable = StateDir;

// An unreadable file falls back to the default, not to no shortcut.
TEST_F(ShortcutUnreadable, AnUnreadableFileGivesTheDefault) {
  fs::create_directory(root_ / quorv::kShortcutFile);
  EXPECT_EQ(quorv::load_shortcut(root_), kDefault);
}
