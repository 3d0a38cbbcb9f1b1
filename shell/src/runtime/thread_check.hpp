#pragma once
// Which thread is the GTK thread, for the debug-build checks of functions that must (or must not)
// run there. The platform marks the thread when its loop starts; until then (unit tests without a
// desktop) nothing is known and the checks pass.
#include <atomic>
#include <cassert>
#include <thread>

namespace quorv::runtime {

namespace detail {
inline std::atomic<std::thread::id>& ui_thread_id() {
  static std::atomic<std::thread::id> id{};
  return id;
}
}  // namespace detail

inline void mark_ui_thread() { detail::ui_thread_id().store(std::this_thread::get_id()); }

// Known and the calling thread.
inline bool on_ui_thread() { return detail::ui_thread_id().load() == std::this_thread::get_id(); }

// Unknown, or the calling thread.
inline bool may_be_ui_thread() {
  const auto id = detail::ui_thread_id().load();
  return id == std::thread::id{} || id == std::this_thread::get_id();
}

}  // namespace quorv::runtime

// Debug builds stop at a call on the wrong thread; release builds check nothing.
#define QUORV_ASSERT_UI_THREAD() assert(::quorv::runtime::may_be_ui_thread() && "must run on the GTK thread")
#define QUORV_ASSERT_NOT_UI_THREAD() assert(!::quorv::runtime::on_ui_thread() && "must not run on the GTK thread")
