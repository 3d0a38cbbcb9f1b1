/*
 * Runs disk jobs one at a time in queue order by posting them to an asio strand, either on the
 * application's runtime or on a one-thread runtime that the lane owns. A write reports its outcome
 * to a completion; without one, a failure is logged to stderr. drain posts a marker job and waits
 * for it, so every earlier job has run when it returns.
 */
#include "core/disk_lane.hpp"

#include <cstdio>
#include <future>

#include "core/state_file.hpp"
#include "runtime/runtime.hpp"

#include <asio/strand.hpp>

namespace quorv {

struct DiskLane::Impl {
  explicit Impl(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}
  // Declared first so it is destroyed last, after the strand it serves.
  std::unique_ptr<runtime::Runtime> own;
  asio::strand<asio::any_io_executor> strand;
  runtime::Runtime* runtime = nullptr;
  runtime::Runtime::HookId stop_hook = 0;
};

DiskLane::DiskLane(runtime::Runtime& runtime) : impl_(std::make_unique<Impl>(runtime.executor())) {
  impl_->runtime = &runtime;
  // Queued writes finish before the runtime's workers end.
  impl_->stop_hook = runtime.add_stop_hook([this] { drain(); });
}

DiskLane::DiskLane() {
  auto own = std::make_unique<runtime::Runtime>(1);
  impl_ = std::make_unique<Impl>(own->executor());
  impl_->own = std::move(own);
}

DiskLane::~DiskLane() {
  // The stop hook is removed first, so a later runtime stop cannot call drain on a lane being
  // destroyed.
  if (impl_->runtime) impl_->runtime->remove_stop_hook(impl_->stop_hook);
  drain();
}

void DiskLane::post(std::function<void()> job) { asio::post(impl_->strand, std::move(job)); }

void DiskLane::write(std::filesystem::path target, std::string bytes, Done done) {
  post([target = std::move(target), bytes = std::move(bytes), done = std::move(done)] {
    auto written = write_state_file(target, bytes);
    if (done) {
      done(std::move(written));
    } else if (!written) {
      std::fprintf(stderr, "state file %s: %s\n", target.c_str(), written.error().c_str());
    }
  });
}

void DiskLane::drain() {
  if (running_here()) return;
  // A stopped runtime runs nothing more: its stop drained the lane already.
  if (impl_->runtime && impl_->runtime->stopped()) return;
  // The promise lives on this stack; the wait below keeps it alive until the posted job has set
  // it.
  std::promise<void> reached;
  auto future = reached.get_future();
  post([&reached] { reached.set_value(); });
  future.wait();
}

bool DiskLane::running_here() const { return impl_->strand.running_in_this_thread(); }

}  // namespace quorv
