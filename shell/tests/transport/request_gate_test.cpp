/*
 * Checks RequestGate, a reader-writer gate granted in arrival order. Shared requests hold it
 * together, an exclusive one holds it alone, and a waiting exclusive holds back every later
 * arrival. A table of scripts drives the callback form of acquire through Harness, which records
 * granted leases and refused waiters and compares both after every step. The asio tests then check
 * three things: async_acquire resumes each coroutine on its own executor, cancelling a waiter
 * refuses it, and a completion destroyed with its context gives its lease back.
 */
#include "runtime/request_gate.hpp"

#include <gtest/gtest.h>

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorv::runtime {
namespace {

using Mode = RequestGate::Mode;

// Drives a gate through a script of steps and checks who holds it after each step.
struct Step {
  char op;           // 's' shared, 'x' exclusive, 'r' release, 'c' cancel
  std::string name;  // who acts
  // Names expected to hold a live lease once this step has run.
  std::set<std::string> holders;
  std::set<std::string> refused = {};  // waiters told "cancelled" so far
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

class Harness {
 public:
  void run(const Script& script) {
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const Step& s = script.steps[i];
      switch (s.op) {
        case 's':
        case 'x': {
          const std::string who = s.name;
          // Each name gets its own CancelSignal, made on first use by operator[], so a later 'c'
          // step for that name fires the signal this waiter was given. std::map keeps the
          // element's address stable while other names are added.
          gate_.acquire(s.op == 's' ? Mode::Shared : Mode::Exclusive, &signals_[who],
                        [this, who](std::optional<RequestGate::Lease> lease) {
                          // The callback gets a lease when granted, either now or on a later
                          // release, or nullopt when refused. The script's holders and refused
                          // sets are checked against exactly these two outcomes.
                          if (lease) {
                            leases_[who] = std::move(*lease);
                          } else {
                            refused_.insert(who);
                          }
                        });
          break;
        }
        case 'r': {
          // Granting runs callbacks inline: take the lease out of the map before releasing it.
          auto lease = std::move(leases_[s.name]);
          leases_.erase(s.name);
          lease.release();
          break;
        }
        case 'c':
          // Cancelling a name that already holds a lease leaves it held, as one script expects. A
          // signal fired before acquire makes that acquire refuse at once.
          signals_[s.name].cancel();
          break;
      }
      std::set<std::string> holders;
      for (auto& [who, lease] : leases_) {
        if (lease.held()) holders.insert(who);
      }
      EXPECT_EQ(holders, s.holders) << script.name << ", step " << i;
      EXPECT_EQ(refused_, s.refused) << script.name << ", step " << i;
    }
  }

 private:
  RequestGate gate_;
  std::map<std::string, CancelSignal> signals_;
  std::map<std::string, RequestGate::Lease> leases_;
  std::set<std::string> refused_;
};

// Example from the table: in "a release grants only up to the next exclusive", releasing p admits
// a but not b, because q waits between them; b gets in only after q releases.
TEST(RequestGate, FirstComeFirstServedReadWriteOrder) {
  const std::vector<Script> scripts = {
      {"shared holders run side by side", {{'s', "a", {"a"}}, {'s', "b", {"a", "b"}}, {'s', "c", {"a", "b", "c"}}}},
      {"exclusive waits for every running holder",
       {{'s', "a", {"a"}}, {'s', "b", {"a", "b"}}, {'x', "auth", {"a", "b"}}, {'r', "a", {"b"}}, {'r', "b", {"auth"}}}},
      {"later shared holders wait behind a waiting exclusive",
       {{'s', "a", {"a"}},
        {'x', "auth", {"a"}},
        {'s', "b", {"a"}},
        {'s', "c", {"a"}},
        {'r', "a", {"auth"}},
        {'r', "auth", {"b", "c"}}}},
      {"exclusive holders run alone, one after another",
       {{'x', "p", {"p"}}, {'x', "q", {"p"}}, {'s', "a", {"p"}}, {'r', "p", {"q"}}, {'r', "q", {"a"}}}},
      {"a release grants only up to the next exclusive",
       {{'x', "p", {"p"}},
        {'s', "a", {"p"}},
        {'x', "q", {"p"}},
        {'s', "b", {"p"}},
        {'r', "p", {"a"}},
        {'r', "a", {"q"}},
        {'r', "q", {"b"}}}},
      {"cancelling a waiting exclusive lets those behind it in",
       {{'s', "a", {"a"}}, {'x', "auth", {"a"}}, {'s', "b", {"a"}}, {'c', "auth", {"a", "b"}, {"auth"}}}},
      {"cancelling a waiter in the middle keeps the order of the rest",
       {{'x', "p", {"p"}}, {'s', "a", {"p"}}, {'x', "q", {"p"}}, {'c', "a", {"p"}, {"a"}}, {'r', "p", {"q"}, {"a"}}}},
      {"cancelling a holder changes nothing",
       {{'s', "a", {"a"}}, {'c', "a", {"a"}}, {'x', "auth", {"a"}}, {'r', "a", {"auth"}}}},
      {"a signal fired before asking refuses at once",
       {{'c', "a", {}}, {'s', "b", {"b"}}, {'x', "a", {"b"}, {"a"}}, {'r', "b", {}, {"a"}}}},
  };
  // A new Harness per script gives each script a fresh gate, signals and lease map.
  for (const auto& script : scripts) Harness().run(script);
}

TEST(RequestGate, AsioWaitersResumeOnTheirExecutorAndCanBeCancelled) {
  asio::io_context io;
  RequestGate gate;
  std::vector<std::string> log;
  CancelSignal cancel_second;
  auto first = std::make_shared<std::optional<RequestGate::Lease>>();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        *first = co_await gate.async_acquire(Mode::Exclusive, CancelSignal{}, asio::use_awaitable);
        log.push_back(first->has_value() ? "first holds" : "first refused");
      },
      asio::detached);
  // poll runs only the handlers that are ready; restart is needed before the context can be polled
  // or run again after it ran out of work.
  io.poll();
  io.restart();
  ASSERT_EQ(log, std::vector<std::string>{"first holds"});
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto lease = co_await gate.async_acquire(Mode::Shared, cancel_second, asio::use_awaitable);
        log.push_back(lease ? "second holds" : "second refused");
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto lease = co_await gate.async_acquire(Mode::Shared, CancelSignal{}, asio::use_awaitable);
        log.push_back(lease ? "third holds" : "third refused");
      },
      asio::detached);
  io.poll();
  io.restart();
  // Both shared requests wait behind the exclusive lease still held in first.
  EXPECT_EQ(gate.waiting(), 2u);
  // The second is cancelled before the release, so it is refused with an empty optional, and the
  // release then grants only the third.
  cancel_second.cancel();
  first->reset();  // releases: the third gets in
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"first holds", "second refused", "third holds"}));
  // After io.run the coroutines have finished and their local leases are gone with them, so the
  // gate ends with no holders.
  EXPECT_EQ(gate.shared_holders(), 0);
  EXPECT_FALSE(gate.exclusive_held());
}

// The handler is bound to an io_context that never runs. The lease is granted at once, as
// exclusive_held shows, but its completion stays queued; destroying the context must destroy that
// completion and release the lease.
TEST(RequestGate, ADroppedCompletionReleasesTheGate) {
  RequestGate gate;
  {
    asio::io_context io;
    gate.async_acquire(Mode::Exclusive, CancelSignal{},
                       asio::bind_executor(io, [](std::optional<RequestGate::Lease>) { ADD_FAILURE() << "ran"; }));
    EXPECT_TRUE(gate.exclusive_held());
    // The context dies with the completion still queued: its lease must not be lost.
  }
  EXPECT_FALSE(gate.exclusive_held());
}

}  // namespace
}  // namespace quorv::runtime
