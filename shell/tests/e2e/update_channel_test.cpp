// The update channel and the published update state in the real binary, across a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;
using quorv::e2e::SessionOptions;

namespace {

constexpr const char* kLoaded = "return document.readyState === 'complete' && typeof quorvDesktop === 'object';";

std::filesystem::path state_dir(const Session& s) {
  for (const auto& entry : std::filesystem::directory_iterator(s.data_home())) {
    if (std::filesystem::exists(entry.path() / "update-preferences.json")) return entry.path();
  }
  throw std::runtime_error("no state directory under " + s.data_home().string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ["resolved", value] or ["rejected", message] of one quorvDesktop member.
json call(Session& s, const std::string& member, json args = json::array()) {
  return s.execute_async(
      "quorvDesktop[arguments[0]](...arguments[1]).then((v) => done(['resolved', v]),"
      " (e) => done(['rejected', e instanceof Error ? e.message : 'not an Error']));",
      json::array({member, args}));
}

json prefs(const std::string& active, bool restart, const std::string& selected) {
  return json::array({"resolved", {{"active", active}, {"restartRequired", restart}, {"selected", selected}}});
}

}  // namespace

TEST(UpdateChannel, AChoiceWaitsForTheRestartAndThenBecomesTheActiveChannel) {
  char t[] = "/tmp/quorv-e2e-update-XXXXXX";
  const std::filesystem::path home = mkdtemp(t);
  std::string first;
  std::string other;
  {
    SessionOptions o;
    o.data_home = home;
    Session s(o);
    s.wait_until(kLoaded);
    // The first start wrote the channel its version implies, and uses it.
    const std::string file = read_file(state_dir(s) / "update-preferences.json");
    first = file == R"({"channel":"beta"})" ? "beta" : "stable";
    ASSERT_EQ(file, R"({"channel":")" + first + R"("})");
    other = first == "beta" ? "stable" : "beta";
    EXPECT_EQ(call(s, "getUpdatePreferences"), prefs(first, false, first));

    EXPECT_EQ(call(s, "setUpdateChannel", json::array({"Beta"})), json::array({"rejected", "Invalid update channel"}));
    EXPECT_EQ(read_file(state_dir(s) / "update-preferences.json"), file);

    EXPECT_EQ(call(s, "setUpdateChannel", json::array({other})), prefs(first, true, other));
    EXPECT_EQ(read_file(state_dir(s) / "update-preferences.json"), R"({"channel":")" + other + R"("})");
    // While the restart is due every state reads as the restart notice, whatever a check is doing.
    const json notice = {{"status", "idle"}, {"message", "Restart Quorvanel to apply your update channel."}};
    EXPECT_EQ(call(s, "getUpdateState"), json::array({"resolved", notice}));
    EXPECT_EQ(call(s, "checkForUpdates"), json::array({"resolved", nullptr}));
    EXPECT_EQ(call(s, "getUpdateState"), json::array({"resolved", notice}));
    // Nothing is ready, so an install request answers at once without a dialog.
    EXPECT_EQ(call(s, "installUpdate"), json::array({"resolved", nullptr}));
  }
  {
    SessionOptions o;
    o.data_home = home;
    Session s(o);
    s.wait_until(kLoaded);
    EXPECT_EQ(call(s, "getUpdatePreferences"), prefs(other, false, other));
    EXPECT_EQ(call(s, "setUpdateChannel", json::array({first})), prefs(other, true, first));
    EXPECT_EQ(call(s, "setUpdateChannel", json::array({other})), prefs(other, false, other));
  }
  std::filesystem::remove_all(home);
}
