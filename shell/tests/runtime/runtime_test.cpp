/*
 * Tests the worker runtime and its helpers. Runtime runs spawned functions and coroutines on its
 * own threads, finishes queued work and runs its stop hooks when stopped. CancelSignal, Generation
 * and OneShot are each checked on their own. LoopThread stands in for a UI loop, so call_on_ui can
 * be checked for running work on that loop's thread, refusing to block from that thread, and
 * reporting a queue that drops work.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "runtime/cancel.hpp"
#include "runtime/generation.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/ui_call.hpp"

using namespace std::chrono_literals;
using quorv::runtime::CancelSignal;
using quorv::runtime::Generation;
using quorv::runtime::OneShot;
using quorv::runtime::Runtime;
using quorv::runtime::UiQueue;

TEST(Runtime, RunsPostedWorkAndCoroutinesOnWorkersNotTheCaller) {
  Runtime rt(2);
  std::promise<bool> on_worker;
  rt.spawn([&] { on_worker.set_value(rt.on_worker_thread()); });
  // get blocks the test thread until the spawned function has run on a worker.
  EXPECT_TRUE(on_worker.get_future().get());
  EXPECT_FALSE(rt.on_worker_thread());

  std::promise<int> waited;
  // The lambda object dies with this statement, so the coroutine takes what it uses as parameters
  // (kept in its frame), never as captures.
  rt.spawn([](std::promise<int>& result) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);
    co_await timer.async_wait(asio::use_awaitable);
    result.set_value(42);
  }(waited));
  // The future is ready only after the coroutine's timer has elapsed on a worker and set 42.
  EXPECT_EQ(waited.get_future().get(), 42);
}

TEST(Runtime, StopLetsQueuedWorkFinish) {
  std::atomic<int> done{0};
  {
    Runtime rt(1);
    for (int i = 0; i < 50; ++i) rt.spawn([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 50);
}

// A task waiting on a long timer would keep stop() from returning; its owner's hook ends the wait.
TEST(Runtime, StopRunsTheStopHooksBeforeWaitingForTheWork) {
  std::vector<int> order;
  std::atomic<bool> timer_ended{false};
  auto rt = std::make_unique<Runtime>(1);
  // This one-hour wait is on the runtime's own executor, so it would keep stop() from returning
  // unless a hook ends it.
  asio::steady_timer timer(rt->executor(), 1h);
  timer.async_wait([&](std::error_code) { timer_ended = true; });
  rt->add_stop_hook([&] { order.push_back(1); });
  const auto removed = rt->add_stop_hook([&] { order.push_back(99); });
  rt->add_stop_hook([&] {
    order.push_back(2);
    // The cancel is posted onto the timer's executor so that it runs there. The cancelled wait
    // then completes with an error code, which sets timer_ended.
    asio::post(timer.get_executor(), [&] { timer.cancel(); });
  });
  rt->remove_stop_hook(removed);
  const auto started = std::chrono::steady_clock::now();
  rt->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(timer_ended.load());
  // The hooks run in reverse order of adding: 1 was added before 2, and 99 was removed, so the
  // order is {2, 1}.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  rt->stop();  // a second stop runs no hook again
  EXPECT_EQ(order.size(), 2u);
}

TEST(CancelSignal, CallbacksRunOnceWhetherRegisteredBeforeOrAfter) {
  CancelSignal signal;
  int before = 0, after = 0, removed = 0;
  auto r1 = signal.on_cancel([&] { ++before; });
  {
    // r2 is destroyed at the end of this block, which removes its callback, so removed stays 0.
    auto r2 = signal.on_cancel([&] { ++removed; });
  }  // a finished task's callback is gone
  EXPECT_FALSE(signal.cancelled());
  signal.cancel();
  // A second cancel runs no callback again, so before stays 1.
  signal.cancel();
  // A callback registered after cancellation has already run once when after is checked.
  auto r3 = signal.on_cancel([&] { ++after; });
  EXPECT_TRUE(signal.cancelled());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(removed, 0);
}

TEST(CancelSignal, CopiesShareOneStateAndRacingCancelsRunCallbackOnce) {
  CancelSignal signal;
  // A copy shares the original's state, and same_as compares that state rather than the objects. A
  // fresh signal has state of its own.
  CancelSignal copy = signal;
  EXPECT_TRUE(copy.same_as(signal));
  EXPECT_FALSE(CancelSignal().same_as(signal));
  std::atomic<int> calls{0};
  auto reg = signal.on_cancel([&] { calls.fetch_add(1); });
  std::vector<std::thread> threads;
  threads.reserve(8);
  // Eight threads race to cancel through the copy, yet the callback registered on the original
  // runs exactly once.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { copy.cancel(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(signal.cancelled());
}

TEST(Generation, OnlyTheLatestTokenIsCurrent) {
  Generation gen;
  // Each bump returns a new token and makes every older token stale.
  const auto first = gen.bump();
  EXPECT_TRUE(gen.is_current(first));
  const auto second = gen.bump();
  EXPECT_FALSE(gen.is_current(first));
  EXPECT_TRUE(gen.is_current(second));
  EXPECT_EQ(gen.current(), second);
}

TEST(OneShot, DeliversOnceAndReportsADroppedSender) {
  {
    auto [tx, rx] = OneShot<std::string>::make();
    std::thread t([tx = std::move(tx)]() mutable {
      EXPECT_TRUE(tx.send("answer"));
      EXPECT_FALSE(tx.send("again"));
    });
    EXPECT_EQ(rx.wait(), "answer");
    t.join();
  }
  {
    auto [tx, rx] = OneShot<int>::make();
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.wait(), std::nullopt);
  }
  {
    auto [tx, rx] = OneShot<int>::make();
    // With nothing sent, wait_for times out with nullopt. The receiver is still alive, so a later
    // send is accepted.
    EXPECT_EQ(rx.wait_for(10ms), std::nullopt);
    EXPECT_TRUE(tx.send(3));
  }
}

// A stand-in for the GTK loop: one thread draining a queue.
class LoopThread {
 public:
  // thread_ is declared last, so the mutex, condition variable, queue and stop flag are built
  // before the thread starts running loop.
  LoopThread() : thread_([this] { loop(); }) {}
  // The loop returns only once the queue is empty, so work posted before destruction still runs.
  ~LoopThread() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  UiQueue queue() {
    // The UiQueue pairs a post function with the loop thread's id, which call_on_ui compares
    // against the calling thread.
    return UiQueue{[this](std::function<void()> fn) {
                     {
                       std::lock_guard lock(m_);
                       q_.push_back(std::move(fn));
                     }
                     cv_.notify_all();
                   },
                   thread_.get_id()};
  }
  void run_here(std::function<void()> fn) {
    std::promise<void> done;
    queue().post([&] {
      fn();
      done.set_value();
    });
    // Blocks until fn has run on the loop thread.
    done.get_future().get();
  }

 private:
  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
      // The queue can be empty here only when stop_ is set, so any remaining work is drained
      // before the thread exits.
      if (q_.empty()) return;
      auto fn = std::move(q_.front());
      q_.pop_front();
      // The lock is released while fn runs so that fn can post to this same queue without
      // deadlocking.
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::thread thread_;
};

TEST(CallOnUi, RunsOnTheUiThreadAndAnswers) {
  LoopThread ui;
  const auto ui_id = ui.queue().ui_thread;
  auto r = quorv::runtime::call_on_ui<std::thread::id>(ui.queue(), [] { return std::this_thread::get_id(); });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, ui_id);
  bool ran = false;
  auto v = quorv::runtime::call_on_ui(ui.queue(), std::function<void()>([&] { ran = true; }));
  EXPECT_TRUE(v.ok());
  EXPECT_TRUE(ran);
}

TEST(CallOnUi, RefusesToWaitFromTheUiThreadAndReportsDroppedWork) {
  LoopThread ui;
  std::string refused;
  // Waiting from the loop thread on work queued to that same thread would never finish, so
  // call_on_ui returns kWaitOnUiThread instead.
  ui.run_here([&] {
    auto r = quorv::runtime::call_on_ui<int>(ui.queue(), [] { return 1; });
    refused = r.ok() ? "" : r.error();
  });
  EXPECT_EQ(refused, quorv::runtime::kWaitOnUiThread);

  // This queue discards every function and names no real thread, so the call reports kUiGone
  // instead of waiting forever.
  UiQueue dropping{[](std::function<void()>) {}, std::thread::id()};
  auto r = quorv::runtime::call_on_ui<int>(dropping, [] { return 1; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), quorv::runtime::kUiGone);
}
