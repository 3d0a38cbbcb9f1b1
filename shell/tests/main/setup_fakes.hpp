/*
 * Emitted records compare field by field, so a test can match a whole list of emits at once, and
 * print readably when a comparison fails. The scratch directory is named after the running test
 * and the process id and is rebuilt from nothing each time.
 */
#pragma once
// Fakes shared by the setup, menu and appearance tests: a host that records what it emits, and a
// fresh state directory per test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/fake_host.hpp"

namespace quorv::testing {

struct Emitted {
  std::string label;  // empty: every window
  std::string event;
  std::string payload;
  // The defaulted comparison lets tests compare whole vectors of emits; the stream operator below
  // gives gtest a readable form on failure.
  bool operator==(const Emitted&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Emitted& e) {
  return out << "{" << e.label << ", " << e.event << ", " << e.payload << "}";
}

class RecordingHost : public FakeHost {
 public:
  std::vector<Emitted> emitted;
  std::function<void(const Emitted&)> on_emit;  // runs at the moment of the emit

  void emit(std::string_view label, std::string_view event, std::string payload) override {
    Emitted e{std::string(label), std::string(event), std::move(payload)};
    // The hook runs before the record is appended, so while it runs the list does not yet hold the
    // current emit.
    if (on_emit) on_emit(e);
    emitted.push_back(std::move(e));
  }
};

class TempDir {
 public:
  // Must be constructed inside a running test, since the current test info is dereferenced without
  // a check; slashes from parameterised names are replaced so the name stays one path component.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path = std::filesystem::temp_directory_path() / ("quorv-setup-" + std::to_string(::getpid()) + "-" + name);
    // Removes leftovers from an earlier run that reused the same pid and test name.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Copying is deleted so only one object removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Returns nullopt when the file cannot be opened; binary mode keeps the bytes exactly as stored.
  std::optional<std::string> read(const std::filesystem::path& file) const {
    std::ifstream in(path / file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::filesystem::path& file, const std::string& bytes) const {
    std::ofstream out(path / file, std::ios::binary);
    out << bytes;
  }

  std::filesystem::path path;
};

}  // namespace quorv::testing
