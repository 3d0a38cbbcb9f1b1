#pragma once
// Removes a test's folder of web data. The engine's helper processes may still be writing to it
// as they exit after the application has, so a walk that meets an entry vanishing under it is
// tried again.
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quorv::testing {

inline void remove_web_data(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace quorv::testing
