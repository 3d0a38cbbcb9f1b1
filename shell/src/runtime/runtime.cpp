/*
 * A work guard keeps the io_context's run() going on each worker while no work is queued. stop()
 * runs the hooks and then drops the guard, so run() returns once the queue drains. After that, the
 * workers are joined.
 */
#include "runtime/runtime.hpp"

#include <algorithm>

namespace quorv::runtime {

Runtime::Runtime(std::size_t threads) : guard_(asio::make_work_guard(io_)) {
  // Zero threads becomes one, or posted work would never run.
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

Runtime::HookId Runtime::add_stop_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex_);
  const HookId id = ++next_hook_;
  hooks_.emplace(id, std::move(hook));
  return id;
}

void Runtime::remove_stop_hook(HookId id) {
  std::lock_guard lock(hooks_mutex_);
  hooks_.erase(id);
}

void Runtime::stop() {
  std::map<HookId, std::function<void()>> hooks;
  {
    std::lock_guard lock(hooks_mutex_);
    hooks.swap(hooks_);
  }
  // Map order follows ids, which only grow, so reverse order is newest first. The hooks run
  // outside the lock and may call remove_stop_hook.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->second();
  guard_.reset();
  for (auto& t : threads_) {
    if (t.joinable()) {
      // A task that stops the runtime from a worker cannot join itself.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }
  // Cleared, so a second stop(), as from the destructor, has nothing to join.
  threads_.clear();
}

bool Runtime::on_worker_thread() const {
  const auto me = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == me; });
}

}  // namespace quorv::runtime
