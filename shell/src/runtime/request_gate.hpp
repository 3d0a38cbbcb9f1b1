#pragma once
// The transport's request gate: an asynchronous read-write lock served strictly first come first
// served. Ordinary requests hold it shared and run side by side; a holder that must run alone
// ("/auth/" requests, the sign-in's jar replacement, the update barrier) holds it exclusively, and
// once it waits, everyone who arrives later waits behind it. A waiter can be cancelled.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/cancel.hpp"

namespace quorv::runtime {

class RequestGate {
  struct State;

 public:
  enum class Mode { Shared, Exclusive };

  // Holding the gate; dropping the lease releases it (also when a queued completion is dropped).
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { release(); }
    void release();
    bool held() const { return state_ != nullptr; }

   private:
    friend class RequestGate;
    Lease(std::shared_ptr<State> state, Mode mode) : state_(std::move(state)), mode_(mode) {}
    std::shared_ptr<State> state_;
    Mode mode_ = Mode::Shared;
  };

  using Callback = std::function<void(std::optional<Lease>)>;

  RequestGate();

  // Calls `granted` once: with a lease when the gate is taken (inline when it is free and nobody
  // waits, else on the thread that releases it), or with nothing when `cancel` fires first (on
  // the cancelling thread).
  void acquire(Mode mode, const CancelSignal* cancel, Callback granted);

  // Asio form: completes with std::optional<Lease> on the completion handler's executor.
  template <typename Token>
  auto async_acquire(Mode mode, CancelSignal cancel, Token&& token) {
    return asio::async_initiate<Token, void(std::optional<Lease>)>(
        [this, mode, cancel = std::move(cancel)](auto handler) {
          auto ex = asio::get_associated_executor(handler);
          auto work = asio::make_work_guard(ex);
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          acquire(mode, &cancel, [h, work](std::optional<Lease> lease) mutable {
            auto ex = work.get_executor();
            asio::post(ex, [h, lease = std::move(lease)]() mutable { (*h)(std::move(lease)); });
            work.reset();
          });
        },
        token);
  }

  // Observations for tests and diagnostics.
  int shared_holders() const;
  bool exclusive_held() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorv::runtime
