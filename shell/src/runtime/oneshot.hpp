#pragma once
// A one-shot answer: one side sends a value once, the other waits for it (with a time limit) or
// learns that the sender went away without answering.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorv::runtime {

template <typename T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool closed = false;  // the sender was dropped or already sent
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // False when a value was already sent through this sender.
    bool send(T value) {
      if (!state_) return false;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return false;
        state_->value = std::move(value);
        state_->closed = true;
      }
      state_->cv.notify_all();
      state_.reset();
      return true;
    }

   private:
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
      }
      state_->cv.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // The value, or nothing when the sender went away unanswered or the time ran out.
    template <typename Rep, typename Period>
    std::optional<T> wait_for(std::chrono::duration<Rep, Period> limit) {
      std::unique_lock lock(state_->mutex);
      state_->cv.wait_for(lock, limit, [&] { return state_->closed; });
      return std::exchange(state_->value, std::nullopt);
    }
    std::optional<T> wait() {
      std::unique_lock lock(state_->mutex);
      state_->cv.wait(lock, [&] { return state_->closed; });
      return std::exchange(state_->value, std::nullopt);
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace quorv::runtime
