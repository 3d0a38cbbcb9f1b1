/*
 * Checks SerialWorker, which runs posted jobs one after another on a thread of its own. The first
 * test posts 200 jobs and relies on the worker's destruction to finish every one in order. The
 * second awaits a job through async_run and checks that the coroutine resumes on the io_context's
 * thread, not the worker's.
 */
#include "transport/serial_worker.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>
#include <vector>

namespace quorv::transport {
namespace {

TEST(SerialWorker, RunsJobsInOrderAndFinishesThemBeforeItGoes) {
  std::vector<int> seen;
  std::thread::id worker_thread;
  {
    SerialWorker worker;
    // The jobs write seen and worker_thread without a lock; the test reads them only after the
    // destructor has waited for every queued job.
    for (int i = 0; i < 200; ++i) {
      worker.post([&seen, &worker_thread, i] {
        if (i == 0) worker_thread = std::this_thread::get_id();
        seen.push_back(i);
      });
    }
  }
  // All 200 jobs ran before the worker's scope closed, each in the order it was posted.
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_NE(worker_thread, std::this_thread::get_id());
}

TEST(SerialWorker, AwaitedJobsResumeOnTheCallersExecutor) {
  asio::io_context io;
  SerialWorker worker;
  std::thread::id job_thread, resumed_thread;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await worker.async_run([&] { job_thread = std::this_thread::get_id(); }, asio::use_awaitable);
        resumed_thread = std::this_thread::get_id();
      },
      asio::detached);
  io.run();
  EXPECT_NE(job_thread, std::thread::id{});
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(resumed_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorv::transport
