#pragma once
// The one disk lane: every state-file write runs here, one job at a time in the order queued, on
// the asynchronous runtime and never on the GTK thread. A caller that must answer only after its
// write passes a completion; the rest fire and forget (a failure nobody waits for is logged).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "runtime/result.hpp"

namespace quorv {

namespace runtime {
class Runtime;
}

class DiskLane {
 public:
  using Done = std::function<void(Result<void>)>;

  // A lane on the application's runtime, which must outlive it.
  explicit DiskLane(runtime::Runtime& runtime);
  // A lane with a one-thread runtime of its own, for a state built outside the application.
  DiskLane();
  // Waits for every queued job.
  ~DiskLane();
  DiskLane(const DiskLane&) = delete;
  DiskLane& operator=(const DiskLane&) = delete;

  // Any other disk job, in queue order with the writes.
  void post(std::function<void()> job);
  // Replaces the target's whole content (write_state_file); done, if given, gets the outcome on
  // the lane.
  void write(std::filesystem::path target, std::string bytes, Done done = {});
  // Returns once every job queued before has run. Called from a job of the lane, it returns at
  // once (waiting there would wait for itself).
  void drain();
  // Whether the caller is a job of this lane.
  bool running_here() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorv
