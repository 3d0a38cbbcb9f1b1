#pragma once
// Running a piece of work on the GTK thread from a worker and waiting for its answer. Waiting from
// the GTK thread itself would deadlock, so it is refused.
#include <functional>
#include <thread>
#include <type_traits>

#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace quorv::runtime {

struct UiQueue {
  std::function<void(std::function<void()>)> post;  // queues work on the GTK thread
  std::thread::id ui_thread;
};

inline constexpr const char* kWaitOnUiThread = "Cannot wait for the main thread from the main thread";
inline constexpr const char* kUiGone = "The main thread did not answer";

template <typename T>
Result<T> call_on_ui(const UiQueue& ui, std::function<T()> fn) {
  if (std::this_thread::get_id() == ui.ui_thread) return fail(kWaitOnUiThread);
  auto [tx, rx] = OneShot<T>::make();
  ui.post([fn = std::move(fn), tx = std::make_shared<typename OneShot<T>::Sender>(std::move(tx))]() mutable {
    tx->send(fn());
  });
  auto value = rx.wait();
  if (!value) return fail(kUiGone);
  return std::move(*value);
}

inline Result<void> call_on_ui(const UiQueue& ui, std::function<void()> fn) {
  auto r = call_on_ui<bool>(ui, std::function<bool()>([fn = std::move(fn)] {
                              fn();
                              return true;
                            }));
  if (!r) return fail(r.error());
  return {};
}

}  // namespace quorv::runtime
