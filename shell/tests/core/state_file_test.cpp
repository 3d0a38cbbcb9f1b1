/*
 * Tests `state_temp_path` and `write_state_file`. The writer is expected to go through a sibling
 * temporary file whose name comes from replacing the target's extension with `.tmp`. The tests
 * check that exact bytes land and that no temporary file is left behind. Failures must report the
 * system error text with an "(os error N)" suffix and leave any existing target as it was.
 * Concurrent writers must never show a reader anything but one whole version. `TempDir` gives each
 * test a fresh directory under /tmp and removes it afterwards.
 */
#include "core/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    // `mkdtemp` rewrites the trailing XXXXXX in place, so the template has to be a writable array
    // rather than a string literal.
    char t[] = "/tmp/quorv-state-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names are sorted so that comparing against an expected listing does not depend on directory
// iteration order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(StateTempPath, ReplacesTheExtension) {
  // Only the last extension is replaced, so "archive.tar.gz" becomes "archive.tar.tmp", and a name
  // without an extension gains ".tmp".
  const std::pair<const char*, const char*> cases[] = {
      {"/s/appearance.json", "/s/appearance.tmp"}, {"/s/update-preferences.json", "/s/update-preferences.tmp"},
      {"/s/mini-focus.json", "/s/mini-focus.tmp"}, {"/s/noext", "/s/noext.tmp"},
      {"/s/archive.tar.gz", "/s/archive.tar.tmp"},
  };
  for (const auto& [target, tmp] : cases) EXPECT_EQ(quorv::state_temp_path(target), fs::path(tmp)) << target;
}

TEST(WriteStateFile, StoresExactBytesAndLeavesNoTemporaryFile) {
  TempDir dir;
  // The inputs cover an embedded NUL and a 0xff byte (built with an explicit length of 5 so the
  // NUL does not end the string), an empty file, and 200000 bytes. Each write overwrites the
  // previous one.
  const std::string bytes[] = {"\"dark\"", std::string("a\0b\n\xff", 5), "", std::string(200000, 'x')};
  for (const auto& b : bytes) {
    ASSERT_TRUE(quorv::write_state_file(dir.path / "appearance.json", b).ok());
    EXPECT_EQ(read(dir.path / "appearance.json"), b);
    EXPECT_EQ(names(dir.path), std::vector<std::string>{"appearance.json"});
  }
}

TEST(WriteStateFile, ReusesALeftoverTemporaryFile) {
  TempDir dir;
  // The leftover is longer than "{}", so if it were reused without truncation, its extra bytes
  // would show up in the target.
  std::ofstream(dir.path / "shortcut.tmp") << "a much longer leftover from a failed write";
  ASSERT_TRUE(quorv::write_state_file(dir.path / "shortcut.json", "{}").ok());
  EXPECT_EQ(read(dir.path / "shortcut.json"), "{}");
  EXPECT_EQ(names(dir.path), std::vector<std::string>{"shortcut.json"});
}

struct FailureCase {
  const char* name;
  std::function<fs::path(const fs::path&)> arrange;  // returns the target
  const char* error;
};

class WriteStateFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteStateFileFailure, FailsWithTheSystemTextAndKeepsTheTarget) {
  TempDir dir;
  const fs::path target = GetParam().arrange(dir.path);
  // The target's presence and content are recorded first, so the test can check that a failed
  // write changed neither.
  const bool existed = fs::exists(target);
  const std::string before = existed ? read(target) : "";
  auto r = quorv::write_state_file(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
  EXPECT_EQ(fs::exists(target), existed);
  if (existed) {
    EXPECT_EQ(read(target), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteStateFileFailure,
                         ::testing::Values(FailureCase{"RemovedDirectory",
                                                       [](const fs::path& d) {
                                                         // The "state" subdirectory never exists, so the
                                                         // target's parent is missing and the write fails
                                                         // with error 2.
                                                         fs::remove_all(d / "state");
                                                         return d / "state" / "appearance.json";
                                                       },
                                                       "No such file or directory (os error 2)"},
                                           FailureCase{"TargetIsADirectory",
                                                       [](const fs::path& d) {
                                                         fs::create_directory(d / "appearance.json");
                                                         return d / "appearance.json";
                                                       },
                                                       "Is a directory (os error 21)"},
                                           FailureCase{"TemporaryNameIsADirectory",
                                                       [](const fs::path& d) {
                                                         // The target holds earlier content, but a directory
                                                         // occupies its temporary name. The write fails
                                                         // there, and the checks confirm "\"light\"" is still
                                                         // intact.
                                                         std::ofstream(d / "appearance.json") << "\"light\"";
                                                         fs::create_directory(d / "appearance.tmp");
                                                         return d / "appearance.json";
                                                       },
                                                       "Is a directory (os error 21)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteStateFile, RemovedDirectoryCreatesNothing) {
  TempDir dir;
  // Removing the whole directory and then checking it is still absent shows the writer does not
  // create missing parent directories.
  fs::remove_all(dir.path);
  auto r = quorv::write_state_file(dir.path / "appearance.json", "\"dark\"");
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path));
  fs::create_directory(dir.path);  // for the fixture's clean-up
}

TEST(WriteStateFile, ConcurrentWritersAndReadersNeverSeeAMixture) {
  TempDir dir;
  const fs::path target = dir.path / "mini-focus.json";
  // The two versions differ in size as well as in content, 64 KiB and 32 KiB, so a partial or
  // interleaved read matches neither.
  const std::string a(std::size_t{64} * 1024, 'a');
  const std::string b(std::size_t{32} * 1024, 'b');
  ASSERT_TRUE(quorv::write_state_file(target, a).ok());
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, mixtures{0};
  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        // `(w + i) % 2` alternates each writer's content and offsets writers against each other.
        // For example, at i=0 writer 0 writes b and writer 1 writes a.
        if (!quorv::write_state_file(target, (w + i) % 2 ? a : b).ok()) failures.fetch_add(1);
      }
    });
  }
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string seen = read(target);
      if (seen != a && seen != b) mixtures.fetch_add(1);
    }
  });
  for (auto& t : writers) t.join();
  // The stop flag is set only after every writer has joined, so the reader keeps checking until
  // the last write is done.
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixtures.load(), 0);
  // After 160 writes that all derive their temporary name from the same target, the listing shows
  // only the target.
  EXPECT_EQ(names(dir.path), std::vector<std::string>{"mini-focus.json"});
}
