/*
 * Drives GlobalShortcut through fakes: a set-based hotkey table, a file writer that finishes at
 * once, a UI post that runs immediately, and a timer list the tests fire by hand. A change is
 * expected to register the new combination, write the canonical text, update state() and answer,
 * in that order. A refusal keeps the old shortcut registered and still ends any suspension. Each
 * suspension schedules a 60s timer, and only the newest timer, if no resume came first, gives the
 * shortcut back.
 */
#include "panels/shortcut.hpp"

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace quorv::panels {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A desktop whose key grabs are a set; some combinations belong to another program.
class FakeHotkeys : public platform::GlobalHotkeys {
 public:
  // Combinations held by another program; registering one of them fails.
  std::set<std::string> taken;
  // Callbacks by accelerator; tests call them with a key event time.
  std::map<std::string, std::function<void(std::uint32_t)>> registered;
  std::vector<std::string> unregistered;

  // A taken combination fails without being stored.
  bool register_hotkey(const std::string& accelerator, std::function<void(std::uint32_t)> pressed) override {
    if (taken.contains(accelerator)) return false;
    registered[accelerator] = std::move(pressed);
    return true;
  }
  void unregister_hotkey(const std::string& accelerator) override {
    unregistered.push_back(accelerator);
    registered.erase(accelerator);
  }
  bool is_registered(const std::string& accelerator) override { return registered.contains(accelerator); }
};

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every callback runs synchronously except after, which only records its delay and task so a
    // test decides when a timer fires.
    shortcut = std::make_unique<GlobalShortcut>(ShortcutContext{
        .quick = quick,
        .hotkeys = hotkeys,
        .file = "/state/shortcut.json",
        .write_state_file =
            [this](const std::filesystem::path& path, std::string bytes, std::function<void(Result<void>)> done) {
              // A set write_error makes the write fail with that text and store nothing.
              if (write_error) return done(fail(*write_error));
              files[path.string()] = std::move(bytes);
              done({});
            },
        .post_to_ui = [](std::function<void()> fn) { fn(); },
        .after = [this](std::chrono::milliseconds delay,
                        std::function<void()> fn) { timers.emplace_back(delay, std::move(fn)); },
        .pressed = [this](std::uint32_t time) { presses.push_back(time); },
    });
    // As the setup step leaves it with the default shortcut.
    ASSERT_TRUE(shortcut->register_accelerator("Control+Alt+Space"));
    // A state with no error, as the setup step leaves it.
    quick.shortcut.set(ShortcutState{"Control+Alt+Space", std::nullopt});
  }

  // Runs the recorded timer at that index, whatever its delay.
  void fire(std::size_t index) { timers.at(index).second(); }
  // The answer of a change; the fakes answer before set returns.
  Result<json> set(const std::optional<std::string>& value) {
    // Because the fakes finish synchronously, the callback has already run when set returns; if it
    // has not, the test throws.
    std::optional<Result<json>> answer;
    shortcut->set(value, [&](Result<json> r) { answer = std::move(r); });
    if (!answer) throw std::runtime_error("no answer");
    return *answer;
  }

  QuickAddState quick;
  FakeHotkeys hotkeys;
  std::optional<std::string> write_error;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::uint32_t> presses;
  std::unique_ptr<GlobalShortcut> shortcut;
};

TEST_F(ShortcutTest, AChangeIsRegisteredStoredCanonicallyAndAnswered) {
  auto answer = set("Command+Shift+K");
  ASSERT_TRUE(answer) << answer.error();
  // The canonical text reorders the modifiers, putting Shift before Command.
  EXPECT_EQ(*answer, json({{"accelerator", "Shift+Command+K"}}));
  EXPECT_EQ(files["/state/shortcut.json"], R"({"accelerator":"Shift+Command+K"})");
  EXPECT_TRUE(hotkeys.is_registered("Shift+Command+K"));
  EXPECT_FALSE(hotkeys.is_registered("Control+Alt+Space"));
  EXPECT_EQ(shortcut->state(), *answer);
  // The new combination shows quick add with the key event's time.
  hotkeys.registered.at("Shift+Command+K")(4242);
  EXPECT_EQ(presses, std::vector<std::uint32_t>{4242});
}

TEST_F(ShortcutTest, TheSameCombinationRewritesTheFileAndKeepsItsRegistration) {
  ASSERT_TRUE(set("Control+Alt+Space"));
  EXPECT_EQ(files["/state/shortcut.json"], R"({"accelerator":"Control+Alt+Space"})");
  // Setting the same combination writes the file but never unregisters it.
  EXPECT_TRUE(hotkeys.unregistered.empty());
  EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space"));
}

TEST_F(ShortcutTest, NullRemovesTheShortcut) {
  auto answer = set(std::nullopt);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json({{"accelerator", nullptr}}));
  EXPECT_EQ(files["/state/shortcut.json"], R"({"accelerator":null})");
  EXPECT_TRUE(hotkeys.registered.empty());
  // With no shortcut, recording has nothing to suspend or give back.
  shortcut->set_suspended(true);
  EXPECT_TRUE(timers.empty());
  shortcut->set_suspended(false);
  EXPECT_TRUE(hotkeys.registered.empty());
}

TEST_F(ShortcutTest, RefusedChangesKeepTheOldShortcut) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::function<void()> arrange;
    std::string expected;
  };
  // Bad keys or modifiers get the guidance text, and more than 100 characters gets "Invalid
  // shortcut". A taken combination gets kShortcutTaken, and a failed write passes its own text
  // through.
  const std::vector<Case> cases = {
      {"invalid", std::string("Control+Minus"), [] {},
       "Use Ctrl, Alt, or Super with a letter, number, Space, arrow, or function key."},
      {"unknown_modifier", std::string("Meta+K"), [] {},
       "Use Ctrl, Alt, or Super with a letter, number, Space, arrow, or function key."},
      {"too_long", std::string(101, 'A'), [] {}, "Invalid shortcut"},
      {"taken", std::string("Control+K"), [&] { hotkeys.taken.insert("Control+K"); }, kShortcutTaken},
      {"unwritable", std::string("Control+J"), [&] { write_error = "Could not write shortcut.json"; },
       "Could not write shortcut.json"},
  };
  for (const auto& c : cases) {
    write_error.reset();
    files.clear();
    c.arrange();
    // A recording is under way: every refusal still ends it.
    shortcut->set_suspended(true);
    ASSERT_FALSE(hotkeys.is_registered("Control+Alt+Space")) << c.name;
    auto answer = set(c.value);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.expected) << c.name;
    // No refusal leaves a file behind, including a failed write.
    EXPECT_TRUE(files.empty()) << c.name;
    EXPECT_EQ(hotkeys.registered.size(), 1u) << c.name << ": only the old shortcut is registered";
    EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space")) << c.name;
    EXPECT_EQ(shortcut->state(), json({{"accelerator", "Control+Alt+Space"}})) << c.name;
  }
}

TEST_F(ShortcutTest, ASuspensionExpiresAfterAMinuteUnlessANewerOneStarted) {
  shortcut->set_suspended(true);
  EXPECT_FALSE(hotkeys.is_registered("Control+Alt+Space"));
  ASSERT_EQ(timers.size(), 1u);
  // Each suspension lasts one minute unless resumed sooner.
  EXPECT_EQ(timers[0].first, std::chrono::milliseconds(60s));
  fire(0);
  EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space"));

  // Suspended again twice: the first timer does nothing, the second gives the shortcut back.
  shortcut->set_suspended(true);
  shortcut->set_suspended(true);
  ASSERT_EQ(timers.size(), 3u);
  // This timer belongs to a superseded suspension, so it leaves the key released.
  fire(1);
  EXPECT_FALSE(hotkeys.is_registered("Control+Alt+Space"));
  fire(2);
  EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space"));

  // Resumed by hand: the pending timer then does nothing, even after another program took the key.
  shortcut->set_suspended(true);
  shortcut->set_suspended(false);
  EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space"));
  // Removes the grab directly and marks the key as held elsewhere, so only a new registration
  // attempt could affect it.
  hotkeys.unregister_hotkey("Control+Alt+Space");
  hotkeys.taken.insert("Control+Alt+Space");
  fire(3);
  EXPECT_FALSE(hotkeys.is_registered("Control+Alt+Space"));
}

TEST_F(ShortcutTest, AnUnavailableShortcutIsTriedAgainOnEveryResumption) {
  hotkeys.unregister_hotkey("Control+Alt+Space");
  // An error state with the grab gone, as when registration failed.
  quick.shortcut.set(
      ShortcutState{"Control+Alt+Space", std::string("Shortcut unavailable. Choose another shortcut in Settings.")});
  EXPECT_EQ(shortcut->state().at("error"), "Shortcut unavailable. Choose another shortcut in Settings.");
  // Resuming with no suspension in progress still retries registration.
  shortcut->set_suspended(false);
  EXPECT_TRUE(hotkeys.is_registered("Control+Alt+Space"));
  // Saving it again clears the error.
  auto answer = set("Control+Alt+Space");
  ASSERT_TRUE(answer);
  // A successful save drops the error key from the answer.
  EXPECT_FALSE(answer->contains("error"));
}

}  // namespace
}  // namespace quorv::panels
