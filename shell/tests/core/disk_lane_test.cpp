/*
 * Tests DiskLane, which runs posted jobs and file writes one at a time, in queue order, off the
 * caller's thread. The LaneForms cases run twice: once with a lane on a shared four-worker Runtime
 * and once with a lane that owns its runtime. Other tests cover a write's completion callback and
 * its error text, and destruction waiting for queued work. They also cover stopping the runtime
 * before the lane, and calling drain() from inside a lane job. LaneTest gives each test a fresh
 * temporary directory and removes it afterwards.
 */
#include "core/disk_lane.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"

namespace fs = std::filesystem;

namespace {

class LaneTest : public ::testing::Test {
 protected:
  LaneTest() {
    char t[] = "/tmp/quorv-lane-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns t; the path is copied before t goes out of
    // scope.
    dir = mkdtemp(t);
  }
  ~LaneTest() override { fs::remove_all(dir); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
};

// Both forms of the lane: on a shared runtime with several workers, and with a runtime of its own.
struct LaneFactory {
  const char* name;
  // Receives the shared runtime; the own_runtime form ignores it and builds a lane with its own
  // runtime.
  std::function<std::unique_ptr<quorv::DiskLane>(quorv::runtime::Runtime&)> make;
};

class LaneForms : public LaneTest, public ::testing::WithParamInterface<LaneFactory> {};

TEST_P(LaneForms, RunsOneJobAtATimeInQueueOrderOffTheCallersThread) {
  quorv::runtime::Runtime shared(4);
  auto lane = GetParam().make(shared);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 200; ++i) {
    lane->post([&, i] {
      // fetch_add returns the count before this job entered, so a non-zero value means another job
      // of this lane was still running.
      if (running.fetch_add(1) != 0) overlapped = true;
      if (std::this_thread::get_id() == caller) on_caller = true;
      // Yielding widens the window in which a second job could start, so an overlap is more likely
      // to be caught.
      std::this_thread::yield();
      {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
    });
  }
  // drain() returns only after every queued job has run, so order is complete and can be read
  // without the lock.
  lane->drain();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(on_caller.load());
}

TEST_P(LaneForms, TheLastQueuedWriteOfAFileWins) {
  quorv::runtime::Runtime shared(4);
  auto lane = GetParam().make(shared);
  for (int i = 0; i < 50; ++i) lane->write(dir / "appearance.json", std::to_string(i));
  lane->drain();
  // Fifty writes of "0" to "49" are queued to one path, and the file ends holding the last one.
  EXPECT_EQ(read(dir / "appearance.json"), "49");
  // No appearance.tmp file is left beside the target once the writes are done.
  EXPECT_FALSE(fs::exists(dir / "appearance.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LaneForms,
    ::testing::Values(LaneFactory{"shared_runtime",
                                  [](quorv::runtime::Runtime& rt) { return std::make_unique<quorv::DiskLane>(rt); }},
                      LaneFactory{"own_runtime",
                                  [](quorv::runtime::Runtime&) { return std::make_unique<quorv::DiskLane>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaneTest, AWriteReportsItsOutcomeToItsCompletion) {
  quorv::DiskLane lane;
  std::promise<quorv::Result<void>> ok;
  std::promise<quorv::Result<void>> failed;
  lane.write(dir / "shortcut.json", "{}", [&ok](quorv::Result<void> r) { ok.set_value(std::move(r)); });
  // The "gone" directory does not exist, so this write fails and its completion receives the error
  // instead of success.
  lane.write(dir / "gone" / "shortcut.json", "{}",
             [&failed](quorv::Result<void> r) { failed.set_value(std::move(r)); });
  EXPECT_TRUE(ok.get_future().get().ok());
  auto r = failed.get_future().get();
  ASSERT_FALSE(r.ok());
  // The failure text follows the form shown: a system message followed by the OS error number.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read(dir / "shortcut.json"), "{}");
}

TEST_F(LaneTest, DestroyingTheLaneWaitsForWhatWasQueued) {
  auto lane = std::make_unique<quorv::DiskLane>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The first job blocks until the releaser fires about 20 ms later, so the write is still queued
  // when reset() begins.
  lane->post([released] { released.wait(); });
  lane->write(dir / "mini-focus.json", R"({"x":1})");
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  // Destroying the lane waits for the blocked job and the queued write; the file's contents
  // afterwards prove the write ran.
  lane.reset();
  EXPECT_EQ(read(dir / "mini-focus.json"), R"({"x":1})");
  releaser.join();
}

// Quitting stops the runtime before the state (and its lane) goes: the queued writes land first,
// and the lane's own end then does not wait for a runtime that runs nothing any more.
TEST_F(LaneTest, StoppingTheRuntimeFinishesTheQueuedWritesAndTheLaneEndsAfterIt) {
  quorv::runtime::Runtime rt(2);
  auto lane = std::make_unique<quorv::DiskLane>(rt);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  lane->post([released] { released.wait(); });
  lane->write(dir / "appearance.json", R"("dark")");
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  // stop() is called while the first job is still blocked, and the write queued behind it must
  // still land.
  rt.stop();
  releaser.join();
  EXPECT_EQ(read(dir / "appearance.json"), R"("dark")");
  EXPECT_TRUE(rt.stopped());
  lane.reset();  // returns: nothing is left to wait for
}

TEST_F(LaneTest, DrainFromAJobOfTheLaneDoesNotWaitForItself) {
  quorv::DiskLane lane;
  std::promise<bool> inside;
  lane.post([&] {
    // Called from a lane job, drain() returns instead of waiting on the job it runs in;
    // running_here() is true there and false on the test thread.
    lane.drain();
    inside.set_value(lane.running_here());
  });
  EXPECT_TRUE(inside.get_future().get());
  EXPECT_FALSE(lane.running_here());
}

}  // namespace
