#pragma once
// The asynchronous runtime: an Asio context served by a few worker threads. Network, keychain and
// file work runs here so the GTK thread never blocks on it.
// Standard headers first: Asio picks its aligned allocator from what the standard library has
// declared by then, and every translation unit must pick the same one.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace quorv::runtime {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs fn on a worker thread.
  void spawn(std::function<void()> fn) { asio::post(io_, std::move(fn)); }

  // Starts a coroutine task that nobody awaits; it ends by its own rules.
  void spawn(asio::awaitable<void> task) { asio::co_spawn(io_, std::move(task), asio::detached); }

  // Lets queued tasks finish, then joins the workers. Called by the destructor. The stop hooks run
  // first, newest first: owners of long waits (timers, downloads) end them there so stop returns.
  void stop();

  // A hook that runs once at the start of stop(); remove it when its owner goes first.
  using HookId = std::uint64_t;
  HookId add_stop_hook(std::function<void()> hook);
  void remove_stop_hook(HookId id);

  bool on_worker_thread() const;

  // True once stop() has ended the workers: nothing posted runs any more.
  bool stopped() const { return io_.stopped(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::mutex hooks_mutex_;
  std::map<HookId, std::function<void()>> hooks_;
  HookId next_hook_ = 0;
};

}  // namespace quorv::runtime
