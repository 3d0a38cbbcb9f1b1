#pragma once
// A counter for timers that a later event supersedes: a timer captures the value of bump() and,
// when it fires, does its work only if is_current() still holds for that value.
#include <atomic>
#include <cstdint>

namespace quorv::runtime {

class Generation {
 public:
  std::uint64_t bump() { return value_.fetch_add(1) + 1; }
  std::uint64_t current() const { return value_.load(); }
  bool is_current(std::uint64_t token) const { return value_.load() == token; }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace quorv::runtime
