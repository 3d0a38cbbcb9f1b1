#pragma once
// One thread that runs blocking jobs (keychain reads and writes) strictly in the order they were
// queued. Jobs queued before destruction still run; the destructor waits for them.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorv::transport {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);

  // Runs `job` on the worker, then completes on the handler's own executor.
  template <typename Token>
  auto async_run(std::function<void()> job, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler, std::function<void()> job) {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          post([job = std::move(job), h, work]() mutable {
            job();
            auto ex = work.get_executor();
            asio::post(ex, [h]() mutable { (*h)(); });
            work.reset();
          });
        },
        token, std::move(job));
  }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorv::transport
