#pragma once
// Waiting inside a runtime task without blocking a worker thread, and giving up the moment a
// cancellation signal fires: a one-shot value handed over from another thread, and a pause.
// The waker runs on any thread, so the waiting task must run on a strand (or a one-thread
// executor): its resumption is then never concurrent with the thread that suspended it.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/cancel.hpp"

namespace quorv::runtime {

// Calls a completion handler once, on the given executor (the one the waiting operation's own
// handler is associated with), whichever of several parties gets there first; the others find it
// taken.
class Once {
 public:
  template <typename Executor, typename Handler>
  static std::shared_ptr<Once> make(const Executor& executor, Handler handler) {
    auto once = std::make_shared<Once>();
    auto work = asio::make_work_guard(executor);
    auto h = std::make_shared<Handler>(std::move(handler));
    once->run_ = [h, work]() mutable {
      auto ex = work.get_executor();
      asio::post(ex, [h]() mutable { (*h)(); });
      work.reset();
    };
    return once;
  }
  void fire() {
    if (fired_.exchange(true)) return;
    auto run = std::move(run_);
    run();
  }

 private:
  std::atomic<bool> fired_{false};
  std::function<void()> run_;
};

// One value sent once from any thread to one waiting task. A sender dropped without sending
// closes the channel, and the waiter learns that it will get nothing.
template <typename T>
class AsyncOneShot {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;
    std::function<void()> wake;
  };

  static void close(const std::shared_ptr<State>& state, std::optional<T> value) {
    std::function<void()> wake;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      state->closed = true;
      state->value = std::move(value);
      wake = std::move(state->wake);
    }
    if (wake) wake();
  }

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
      if (state_) close(state_, std::nullopt);
    }
    void send(T value) {
      if (auto s = std::exchange(state_, nullptr)) close(s, std::move(value));
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

    // Completes with the value; with nothing when the sender went away or `cancel` fired first.
    template <typename Token>
    auto async_receive(CancelSignal cancel, Token&& token) {
      return asio::async_initiate<Token, void(std::optional<T>)>(
          [state = state_, cancel = std::move(cancel)](auto handler) {
            auto result = std::make_shared<std::optional<T>>();
            // Held by the handler, so the cancel callback lives exactly as long as the wait.
            auto registration = std::make_shared<CancelSignal::Registration>();
            const auto executor = asio::get_associated_executor(handler);
            auto once = Once::make(executor, [handler = std::move(handler), result, registration]() mutable {
              handler(std::move(*result));
            });
            bool closed = false;
            {
              std::lock_guard lock(state->mutex);
              closed = state->closed;
              if (closed) {
                *result = std::exchange(state->value, std::nullopt);
              } else {
                // The value is taken by the waker itself, so it is there when the handler runs.
                state->wake = [state, result, once] {
                  *result = std::exchange(state->value, std::nullopt);
                  once->fire();
                };
              }
            }
            if (closed) {
              once->fire();
              return;
            }
            *registration = cancel.on_cancel([state, once] {
              {
                std::lock_guard lock(state->mutex);
                state->wake = nullptr;
              }
              once->fire();
            });
          },
          token);
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<std::shared_ptr<Sender>, Receiver> make() {
    auto s = std::make_shared<State>();
    return {std::make_shared<Sender>(s), Receiver(s)};
  }
};

// Waits for `duration`; true when the time ran out, false when `cancel` fired first.
inline asio::awaitable<bool> pause(std::chrono::steady_clock::duration duration, CancelSignal cancel) {
  if (cancel.cancelled()) co_return false;
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, duration);
  // The timer is cancelled on the waiting task's own executor, never beside its wait. (No lambda
  // is built inside the co_await below: GCC 12 mishandles temporaries with captures there.)
  auto registration = cancel.on_cancel([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
  std::error_code error;
  auto wait = timer->async_wait(asio::redirect_error(asio::use_awaitable, error));
  co_await std::move(wait);
  co_return !error && !cancel.cancelled();
}

}  // namespace quorv::runtime
