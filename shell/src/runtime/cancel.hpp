#pragma once
// A cancellation signal shared between the one who cancels (a cancel command, a sign-out) and a
// running task. Cancelling is idempotent; callbacks run once, on the cancelling thread, or at
// once when registered after the cancel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace quorv::runtime {

class CancelSignal {
  struct State {
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks;
  };

 public:
  CancelSignal() : state_(std::make_shared<State>()) {}

  void cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled.exchange(true)) return;
      callbacks.swap(state_->callbacks);
    }
    for (auto& [id, cb] : callbacks) cb();
  }

  bool cancelled() const { return state_->cancelled.load(); }

  // Removes its callback when destroyed, so a finished task leaves nothing behind.
  class Registration {
   public:
    Registration() = default;
    Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    Registration(Registration&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
    Registration& operator=(Registration&& o) noexcept {
      if (this != &o) {
        reset();
        state_ = std::move(o.state_);
        id_ = std::exchange(o.id_, 0);
      }
      return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    void reset() {
      if (id_ == 0) return;
      if (auto s = state_.lock()) {
        std::lock_guard lock(s->mutex);
        s->callbacks.erase(id_);
      }
      id_ = 0;
      state_.reset();
    }

   private:
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Registration on_cancel(std::function<void()> cb) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled.load()) {
        const auto id = ++state_->next_id;
        state_->callbacks.emplace(id, std::move(cb));
        return Registration(state_, id);
      }
    }
    cb();
    return {};
  }

  bool same_as(const CancelSignal& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorv::runtime
