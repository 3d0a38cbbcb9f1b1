/*
 * Tests the appearance_set command as a page would send it, through a real dispatcher whose
 * executor runs each task inline. The command queues its work on the state's disk lane, which
 * writes the appearance file, then stores the value in the state, calls the follow callback and
 * emits quorv:appearance-changed, and only then answers. call() builds a fresh Appearance and
 * dispatcher for each request and drains the disk lane before it reads the single answer. The
 * refusal cases check that neither the file, the state, the follow callback nor the emitted events
 * change.
 */
#include "main/appearance.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/commands.hpp"
#include "main/setup_fakes.hpp"
#include "core/state_loaders.hpp"

namespace {

using quorv::testing::Emitted;
using quorv::testing::RecordingHost;
using quorv::testing::TempDir;

constexpr const char* kMainUri = "app://localhost/app";

class AppearanceCommand : public ::testing::Test {
 protected:
  // The state starts at "light" on the temporary directory. host.uris gives the sender URI for
  // each window label, so a refusal case can send from the quick-add window instead of main.
  AppearanceCommand() : state(dir.path, nullptr, "light", quorv::ChannelPreferences{}) {
    host.uris = {{"main", kMainUri}, {"quick-add", "app://localhost/app/quick-add"}};
  }

  // One call through the real dispatcher, as a page would make it.
  quorv::testing::Answer call(const std::string& label, const std::string& argument) {
    // What the desktop is told, with the value stored at that moment.
    quorv::Appearance appearance(state, host, [this] {
      // The follow callback records the value that is stored when it runs. Because it also asserts
      // that nothing has been emitted yet, a single call checks that the desktop follows before
      // the pages are told.
      followed.push_back(state.appearance.get());
      EXPECT_TRUE(host.emitted.empty()) << "the frames change with the pages, not after them";
    });
    auto dispatcher = quorv::testing::dispatcher_with(
        host, [](std::function<void()> task) { task(); }, appearance.commands());
    EXPECT_TRUE(dispatcher);
    auto responder = std::make_shared<quorv::testing::RecordingResponder>();
    dispatcher->handle({label, host.uris[label], "appearance_set", argument}, responder);
    // Draining runs every queued disk job, so the file, the state and the emit are all settled
    // before the answer is read.
    state.disk->drain();
    auto answer = responder->only();
    EXPECT_TRUE(answer.has_value());
    // A missing answer becomes a failing Answer, so the caller's checks fail instead of
    // dereferencing an empty optional.
    return answer.value_or(quorv::testing::Answer{false, "no answer"});
  }

  TempDir dir;
  RecordingHost host;
  quorv::Quorv state;
  std::vector<std::string> followed;
};

TEST_F(AppearanceCommand, WritesTheFileThenUpdatesTheStateThenTellsEveryWindow) {
  // At the moment of the broadcast the file and the state must already hold the new value.
  std::optional<std::string> file_at_emit;
  std::string state_at_emit;
  // Reading the file and the state inside the emit hook shows what both held at the moment of the
  // broadcast.
  host.on_emit = [&](const Emitted&) {
    file_at_emit = dir.read(quorv::kAppearanceFile);
    state_at_emit = state.appearance.get();
  };
  const auto answer = call("main", R"({"value":"dark"})");
  EXPECT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(dir.read(quorv::kAppearanceFile), "\"dark\"");
  EXPECT_EQ(state.appearance.get(), "dark");
  EXPECT_EQ(host.emitted, (std::vector<Emitted>{{"", "quorv:appearance-changed", "\"dark\""}}));
  EXPECT_EQ(file_at_emit, "\"dark\"");
  EXPECT_EQ(state_at_emit, "dark");
  EXPECT_EQ(followed, std::vector<std::string>{"dark"});
  // The write leaves no appearance.tmp behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "appearance.tmp"));
  // What was written is what the next start reads.
  EXPECT_EQ(quorv::load_appearance(dir.path), "dark");
}

TEST_F(AppearanceCommand, AnswersFromTheDiskLaneOnlyOnceTheFileIsWritten) {
  // Hold the lane so the call is queued behind a job that has not finished.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This job blocks the lane until release.set_value(), so the command's job queues behind it.
  state.disk->post([released] { released.wait(); });
  quorv::Appearance appearance(state, host);
  auto dispatcher = quorv::testing::dispatcher_with(
      host, [](std::function<void()> task) { task(); }, appearance.commands());
  ASSERT_TRUE(dispatcher);
  std::thread::id emitted_on;
  host.on_emit = [&](const Emitted&) { emitted_on = std::this_thread::get_id(); };
  auto responder = std::make_shared<quorv::testing::RecordingResponder>();
  dispatcher->handle({"main", kMainUri, "appearance_set", R"({"value":"dark"})"}, responder);
  // While the lane is held there is no answer, the state is unchanged and there is no file, so all
  // three happen in the lane job.
  EXPECT_TRUE(responder->answers().empty());
  EXPECT_EQ(state.appearance.get(), "light");
  EXPECT_FALSE(dir.read(quorv::kAppearanceFile).has_value());
  release.set_value();
  state.disk->drain();
  ASSERT_TRUE(responder->only().has_value());
  EXPECT_TRUE(responder->only()->resolved);
  EXPECT_EQ(dir.read(quorv::kAppearanceFile), "\"dark\"");
  // The emit ran on the disk lane's thread, not on the test thread.
  EXPECT_NE(emitted_on, std::this_thread::get_id());
}

TEST_F(AppearanceCommand, SettingTheSameValueAgainStillWritesAndBroadcasts) {
  // The state already holds "light" and no file exists yet. Setting the same value still writes
  // the file and emits exactly once.
  EXPECT_TRUE(call("main", R"({"value":"light"})").resolved);
  EXPECT_EQ(dir.read(quorv::kAppearanceFile), "\"light\"");
  EXPECT_EQ(host.emitted.size(), 1u);
}

struct Refusal {
  std::string name;
  std::string label;
  std::string argument;
  std::string text;
};

class AppearanceRefusal : public AppearanceCommand, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AppearanceRefusal, ChangesNothingAndTellsNobody) {
  const auto& c = GetParam();
  // The file is written first so the test can show a refusal leaves it untouched.
  dir.write(quorv::kAppearanceFile, "\"light\"");
  const auto answer = call(c.label, c.argument);
  EXPECT_FALSE(answer.resolved);
  // An empty text means the refusal wording is not checked.
  if (!c.text.empty()) {
    EXPECT_EQ(answer.text, c.text);
  }
  EXPECT_EQ(state.appearance.get(), "light");
  EXPECT_EQ(dir.read(quorv::kAppearanceFile), "\"light\"");
  EXPECT_TRUE(host.emitted.empty());
  EXPECT_TRUE(followed.empty());
}

// Case, unknown words, an empty value and a leading space each give "Invalid appearance". A valid
// value sent from the quick-add window is refused as a sender. A number is refused by the
// dispatcher's own argument check.
INSTANTIATE_TEST_SUITE_P(Cases, AppearanceRefusal,
                         ::testing::Values(Refusal{"capitalised", "main", R"({"value":"Dark"})", "Invalid appearance"},
                                           Refusal{"unknown", "main", R"({"value":"sepia"})", "Invalid appearance"},
                                           Refusal{"empty", "main", R"({"value":""})", "Invalid appearance"},
                                           Refusal{"padded", "main", R"({"value":" dark"})", "Invalid appearance"},
                                           Refusal{"quick_add_panel", "quick-add", R"({"value":"dark"})",
                                                   "Untrusted IPC sender"},
                                           // The argument error's wording belongs to the dispatcher.
                                           Refusal{"not_a_text", "main", R"({"value":1})", ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AppearanceCommand, AFailedWriteFailsWithTheWritersTextAndChangesNothing) {
  // With the directory gone the write fails, and the answer carries the operating system's error
  // text.
  std::filesystem::remove_all(dir.path);
  const auto answer = call("main", R"({"value":"dark"})");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text, "No such file or directory (os error 2)");
  EXPECT_EQ(state.appearance.get(), "light");
  EXPECT_TRUE(host.emitted.empty());
  EXPECT_TRUE(followed.empty());
  // The failed write does not recreate the directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path));
}

TEST_F(AppearanceCommand, TheBroadcastCarriesTheStoredValue) {
  // The event payload is read from the state, not from the file.
  state.appearance.set("system");
  quorv::emit_appearance_changed(state, host);
  EXPECT_EQ(host.emitted, (std::vector<Emitted>{{"", "quorv:appearance-changed", "\"system\""}}));
}

}  // namespace
