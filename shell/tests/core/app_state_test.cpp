/*
 * Checks the shared application state in two ways. First, Guarded runs each with() callback so
 * that concurrent read-modify-write updates are never lost. Second, a freshly built Quorv holds
 * the appearance and channel preferences passed to it and defaults everywhere else. It also shows
 * that a slot holding a one-shot sender is emptied by exchange(), and that the sender taken out
 * still delivers to its receiver.
 */
#include "core/app_state.hpp"

#include <gtest/gtest.h>

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>

#include <thread>
#include <vector>

namespace {

TEST(Guarded, ChangesFromManyThreadsAreNeverLost) {
  // The map uses a transparent comparator; the threads share the "shared" key, and each thread
  // also owns one key of its own.
  quorv::Guarded<std::map<std::string, int, std::less<>>> table;
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < 5000; ++i) {
        // Both increments run inside a single with() call, so if two threads' updates interleaved,
        // "shared" would fall below 8 * 5000 = 40000.
        table.with([&](auto& m) {
          ++m["shared"];
          ++m["thread" + std::to_string(t)];
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto copy = table.get();
  EXPECT_EQ(copy.at("shared"), 8 * 5000);
  // Nine keys: "shared" plus "thread0" through "thread7".
  EXPECT_EQ(copy.size(), 9u);
}

TEST(Quorv, StartsWithTheStatesInitialValues) {
  quorv::Quorv state(
      "/state", nullptr, "dark",
      quorv::ChannelPreferences{"/state/update-preferences.json", quorv::Channel::Beta, quorv::Channel::Beta});
  EXPECT_EQ(state.appearance.get(), "dark");
  EXPECT_EQ(state.update.status.get(), nlohmann::json({{"status", "idle"}}));
  EXPECT_EQ(state.update.preferences.get().active, quorv::Channel::Beta);
  EXPECT_FALSE(state.update.downloaded.get().has_value());
  EXPECT_EQ(state.quick.shortcut.get(), quorv::ShortcutState{});
  EXPECT_FALSE(state.quick.capture_context.get().has_value());
  EXPECT_EQ(state.mini.open_request.get(), quorv::OpenRequest::None);
  EXPECT_EQ(state.mini.mini_generation.current(), 0u);
  EXPECT_FALSE(state.mini.mini_suppressed.load());
  EXPECT_FALSE(state.login_cancel.get().has_value());
  // Slots that hold one-shot senders are taken out whole, never copied.
  auto channel = quorv::runtime::AsyncOneShot<std::string>::make();
  state.pending_auth.set(quorv::PendingAuth{"id", std::move(channel.first)});
  // exchange() moves the sender out and leaves the slot empty, which the last check below
  // confirms.
  auto taken = state.pending_auth.exchange(std::nullopt);
  ASSERT_TRUE(taken.has_value());
  taken->sender->send("code");
  asio::io_context io;
  std::optional<std::string> received;
  // The handler is bound to io, so the value is stored only while io.run() executes, and run()
  // returns once that single receive has completed.
  channel.second.async_receive({}, asio::bind_executor(io, [&](std::optional<std::string> v) { received = v; }));
  io.run();
  EXPECT_EQ(received.value_or(""), "code");
  EXPECT_FALSE(state.pending_auth.get().has_value());
}

}  // namespace
