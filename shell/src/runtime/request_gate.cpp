/*
 * The gate's state, a count of shared holders, an exclusive flag and a queue of waiters, lives in
 * one shared State, and each Lease keeps it alive until it hands its mode back. acquire either
 * takes the gate on the spot or queues a numbered waiter; release and cancel_waiter then admit
 * waiters from the front through grantable. Every granted or cancelled callback runs with the
 * mutex unlocked, so a callback may acquire or release again without deadlock.
 */
#include "runtime/request_gate.hpp"

#include <utility>
#include <vector>

namespace quorv::runtime {

struct RequestGate::State : std::enable_shared_from_this<State> {
  struct Waiter {
    std::uint64_t id;
    Mode mode;
    Callback granted;
    CancelSignal::Registration registration;
  };

  mutable std::mutex mutex;
  int shared = 0;
  bool exclusive = false;
  std::uint64_t next_id = 0;
  std::deque<Waiter> queue;

  // Shared needs no exclusive holder; Exclusive also needs zero shared holders. With shared=2,
  // Shared fits and Exclusive does not.
  bool fits(Mode mode) const { return mode == Mode::Shared ? !exclusive : (!exclusive && shared == 0); }

  void take(Mode mode) {
    if (mode == Mode::Shared) {
      ++shared;
    } else {
      exclusive = true;
    }
  }

  // Under the lock: moves out, in order, every waiter at the front that can now hold the gate.
  std::vector<Waiter> grantable() {
    std::vector<Waiter> out;
    // Stops at the first waiter that does not fit, even if later ones would. A queued exclusive
    // thus holds back every shared waiter behind it.
    while (!queue.empty() && fits(queue.front().mode)) {
      take(queue.front().mode);
      out.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    return out;
  }

  void deliver(std::vector<Waiter> granted) {
    for (Waiter& w : granted) {
      // The signal drops its callback for a waiter that is already served.
      w.registration.reset();
      w.granted(Lease(shared_from_this(), w.mode));
    }
  }

  void release(Mode mode) {
    std::vector<Waiter> granted;
    {
      std::lock_guard lock(mutex);
      if (mode == Mode::Shared) {
        --shared;
      } else {
        exclusive = false;
      }
      // Example: the last shared holder leaving (1 to 0) admits a queued exclusive. An exclusive
      // leaving admits every shared waiter up to the next exclusive.
      granted = grantable();
    }
    deliver(std::move(granted));
  }

  void cancel_waiter(std::uint64_t id) {
    std::optional<Waiter> removed;
    std::vector<Waiter> granted;
    {
      std::lock_guard lock(mutex);
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->id == id) {
          removed = std::move(*it);
          queue.erase(it);
          break;
        }
      }
      if (!removed) return;  // already granted
      // A cancelled exclusive waiter may have been holding back shared ones behind it.
      granted = grantable();
    }
    removed->granted(std::nullopt);
    deliver(std::move(granted));
  }
};

// The moved-from lease has no state, so its destructor releases nothing.
RequestGate::Lease::Lease(Lease&& other) noexcept : state_(std::move(other.state_)), mode_(other.mode_) {}

RequestGate::Lease& RequestGate::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    mode_ = other.mode_;
  }
  return *this;
}

void RequestGate::Lease::release() {
  // Moving state_ out first makes a second release, or the destructor after it, a no-op.
  if (auto s = std::move(state_)) s->release(mode_);
}

RequestGate::RequestGate() : state_(std::make_shared<State>()) {}

void RequestGate::acquire(Mode mode, const CancelSignal* cancel, Callback granted) {
  std::uint64_t id;
  {
    std::unique_lock lock(state_->mutex);
    // A fitting newcomer still queues when others wait. Example: with shared holders and an
    // exclusive queued, a new Shared request fits but waits behind the exclusive.
    if (state_->queue.empty() && state_->fits(mode)) {
      state_->take(mode);
      lock.unlock();
      granted(Lease(state_, mode));
      return;
    }
    // Ids start at 1 and only grow, so cancel_waiter matches exactly one waiter.
    id = ++state_->next_id;
    state_->queue.push_back(State::Waiter{id, mode, std::move(granted), {}});
  }
  // Without a signal, a waiter leaves the queue only by being granted.
  if (!cancel) return;
  // Registered outside the gate's lock: an already fired signal calls back at once.
  std::weak_ptr<State> weak = state_;
  auto registration = cancel->on_cancel([weak, id] {
    if (auto s = weak.lock()) s->cancel_waiter(id);
  });
  std::lock_guard lock(state_->mutex);
  for (auto& w : state_->queue) {
    if (w.id == id) {
      w.registration = std::move(registration);
      return;
    }
  }
  // Granted or cancelled meanwhile: the registration is dropped here, outside any callback.
}

// Read under the lock, but the value may be stale once it returns.
int RequestGate::shared_holders() const {
  std::lock_guard lock(state_->mutex);
  return state_->shared;
}

bool RequestGate::exclusive_held() const {
  std::lock_guard lock(state_->mutex);
  return state_->exclusive;
}

std::size_t RequestGate::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace quorv::runtime
