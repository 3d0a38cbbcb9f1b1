#pragma once
// Blocking HTTPS downloads for the updater, run on the updater's own threads. Only https is
// spoken, redirects are not followed and only a 200 answer counts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorv::update {

// (bytes received in this chunk, total length when the server told it)
using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// The feed is a small JSON document; only archives may be large.
inline constexpr std::uint64_t kFeedMaxBytes = 1024ull * 1024;
inline constexpr std::uint64_t kArchiveMaxBytes = 512ull * 1024 * 1024;

struct FetchOptions {
  std::string ca_file;  // extra trust anchor for test builds; empty = the system store
  std::chrono::seconds connect_timeout{15};
  // A transfer slower than this many bytes per second for low_speed_time ends with a failure,
  // so a trickling server cannot keep a download going for ever.
  long low_speed_limit = 1024;
  std::chrono::seconds low_speed_time{30};
  std::uint64_t max_bytes = kArchiveMaxBytes;
  const std::atomic<bool>* stop = nullptr;  // set: the transfer ends early (the process is quitting)
};

Result<std::string> https_get(const std::string& url, const FetchOptions& options, const Progress& progress = {});

}  // namespace quorv::update
