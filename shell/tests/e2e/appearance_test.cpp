// The stored appearance across windows and restarts, in the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;

namespace {

// Waits both for the load to finish and for the appearance bridge object to be present.
constexpr const char* kLoaded = "return document.readyState === 'complete' && typeof quorvAppearance === 'object';";
// Dark mode is shown by the dark class on the root element.
constexpr const char* kDark = "return document.documentElement.classList.contains('dark');";

// The state directory is taken to be the entry under the data home that holds
// update-preferences.json. That file is written on first start when it is missing, so it serves as
// a marker. Throws if no entry has it.
std::filesystem::path state_dir(const Session& s) {
  for (const auto& entry : std::filesystem::directory_iterator(s.data_home())) {
    if (std::filesystem::exists(entry.path() / "update-preferences.json")) return entry.path();
  }
  throw std::runtime_error("no state directory under " + s.data_home().string());
}

// nullopt when the file cannot be opened, so a missing file compares unequal to any text.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The answer of quorvAppearance.set in the current window: ["resolved", value] or ["rejected", message].
json set_appearance(Session& s, const std::string& value) {
  // A rejection with something other than an Error yields the message 'not an Error'.
  return s.execute_async(
      "quorvAppearance.set(arguments[0]).then((v) => done(['resolved', v]),"
      " (e) => done(['rejected', e instanceof Error ? e.message : 'not an Error']));",
      json::array({value}));
}

}  // namespace

TEST(Appearance, DarkFromTheMainWindowIsStoredAndReachesTheOpenPanel) {
  Session s;
  s.wait_until(kLoaded);
  const std::string main = s.window_handle();
  EXPECT_EQ(s.execute("return quorvAppearance.initial"), json("system"));
  EXPECT_EQ(s.execute(kDark), json(false)) << "the display's theme is light";

  // The listener is registered in the panel before the main window changes the value, so the
  // change can be seen arriving.
  s.switch_to_page("/app/quick-add");
  s.wait_until(kLoaded);
  s.execute("window.__changes = []; quorvAppearance.onChange((v) => window.__changes.push(v));");
  EXPECT_EQ(s.execute(kDark), json(false));
  // The panel may not change the stored choice itself.
  EXPECT_EQ(set_appearance(s, "dark"), json::array({"rejected", "Untrusted IPC sender"}));
  // The refused call must not have written the file.
  EXPECT_FALSE(std::filesystem::exists(state_dir(s) / "appearance.json"));

  s.switch_to_window(main);
  // An unknown value is refused before anything is stored.
  EXPECT_EQ(set_appearance(s, "sepia"), json::array({"rejected", "Invalid appearance"}));
  EXPECT_FALSE(std::filesystem::exists(state_dir(s) / "appearance.json"));
  EXPECT_EQ(set_appearance(s, "dark"), json::array({"resolved", nullptr}));
  // The file holds the value as a JSON string, in the form the appearance loader accepts.
  EXPECT_EQ(read_file(state_dir(s) / "appearance.json"), "\"dark\"");
  s.wait_until(kDark);

  s.switch_to_page("/app/quick-add");
  // Exactly one change, with the value 'dark', reached the panel.
  s.wait_until("return window.__changes.length === 1 && window.__changes[0] === 'dark';");
  s.wait_until(kDark);
}

// Both sessions share one data home, so the second start reads the file the first one wrote.
TEST(Appearance, AfterARestartTheMainWindowStartsDark) {
  char t[] = "/tmp/quorv-e2e-appearance-XXXXXX";
  const std::filesystem::path home = mkdtemp(t);
  {
    SessionOptions o;
    o.data_home = home;
    Session s(o);
    s.wait_until(kLoaded);
    ASSERT_EQ(set_appearance(s, "dark"), json::array({"resolved", nullptr}));
  }
  {
    SessionOptions o;
    o.data_home = home;
    Session s(o);
    s.wait_until(kLoaded);
    EXPECT_EQ(s.execute("return quorvAppearance.initial"), json("dark"));
    EXPECT_EQ(s.execute(kDark), json(true));
    // Back to light for good measure: the file follows.
    ASSERT_EQ(set_appearance(s, "light"), json::array({"resolved", nullptr}));
    EXPECT_EQ(read_file(state_dir(s) / "appearance.json"), "\"light\"");
    EXPECT_EQ(s.execute(kDark), json(false));
  }
  std::filesystem::remove_all(home);
}
