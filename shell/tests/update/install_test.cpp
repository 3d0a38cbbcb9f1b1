/*
 * Tests the install side of the updater against real folders. unpack_archive writes
 * gzip-compressed tar archives built in memory by archive_of. install_version stages each version
 * into versions/<version> and switches the relative current and previous symlinks. roll_back and
 * install_root_of work on that same layout. relaunch_after_exit must start a program only once the
 * calling process has gone. Each test owns a TempDir, so runs share no files. The relaunch tests
 * fork a child to act as the exiting caller and poll for a marker file that the started program
 * writes.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "update/signing.hpp"

namespace {

namespace fs = std::filesystem;
using quorv::test::archive_of;
using quorv::test::TarEntry;

// Owns a fresh temporary folder for one test or one case and deletes it recursively on
// destruction. The error_code overload of remove_all keeps the destructor from throwing.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not
    // a string literal.
    char tmpl[] = "/tmp/quorv-update-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns a file's whole content. A missing file yields an empty string, which fails any
// comparison with expected content.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Entries are name, content, type and mode. The "bin/" folder entry and the "./" prefix both
// resolve under out. Mode 0755 must leave the script executable, and 0644 must not.
TEST(UpdateArchive, UnpacksFilesAndFoldersWithTheirModes) {
  TempDir tmp;
  const auto archive = archive_of({{"bin/", "", '5', 0755},
                                   {"bin/quorvanel", "#!/bin/sh\n", '0', 0755},
                                   {"./share/readme.txt", "hello", '0', 0644}});
  ASSERT_TRUE(quorv::update::unpack_archive(archive, tmp.path() / "out"));
  EXPECT_EQ(read(tmp.path() / "out/bin/quorvanel"), "#!/bin/sh\n");
  EXPECT_EQ(read(tmp.path() / "out/share/readme.txt"), "hello");
  EXPECT_EQ(access((tmp.path() / "out/bin/quorvanel").c_str(), X_OK), 0);
  EXPECT_NE(access((tmp.path() / "out/share/readme.txt").c_str(), X_OK), 0);
}

// An empty files list means unpack_archive must fail. After every case the loop also checks that
// no escaped.txt appeared beside out or in /tmp. Refusal therefore has to come before anything is
// written outside the target.
TEST(UpdateArchive, WhatTheUnpackerAcceptsAndRefuses) {
  using quorv::test::pax_record;
  const std::string good_tar = quorv::test::tar_of({{"a.txt", "a"}});
  // Content whose true length only the pax size record gives, because its tar header states a size
  // of 0.
  const std::string big(70'000, 'z');
  struct Case {
    const char* name;
    std::string archive;
    // Accepted: each file and its content. Empty: the archive is refused.
    std::vector<std::pair<std::string, std::string>> files;
  };
  // A pax size replaces the header size of the next entry only: "two" falls back to its own header
  // size of 2. Refused inputs include absolute names, any ".." step, symbolic and hard links,
  // devices, fifos, a regular file named ".", a pax size past the archive's end, a non-numeric pax
  // value, tar without gzip, truncated gzip and empty input.
  const std::vector<Case> cases = {
      // What `tar -C dir -czf x.tar.gz .` writes: the folder itself first, then "./" names.
      {"the folder's own ./ entry",
       archive_of({{"./", "", '5', 0755}, {"./quorvanel", "#!/bin/sh\n", '0', 0755}}),
       {{"quorvanel", "#!/bin/sh\n"}}},
      {"a bare . entry", archive_of({{".", "", '5', 0755}, {"a.txt", "a"}}), {{"a.txt", "a"}}},
      {"pax size over a header size of 0",
       archive_of({{"PaxHeaders/big.bin", pax_record("size", std::to_string(big.size())), 'x'},
                   {"big.bin", big, '0', 0644, 0},
                   {"after.txt", "next"}}),
       {{"big.bin", big}, {"after.txt", "next"}}},
      {"pax path and size together",
       archive_of({{"PaxHeaders/x", pax_record("path", "deep/long-name.txt") + pax_record("size", "5"), 'x'},
                   {"short", "hello", '0', 0644, 0}}),
       {{"deep/long-name.txt", "hello"}}},
      {"pax size applies to the next entry only",
       archive_of({{"PaxHeaders/x", pax_record("size", "3"), 'x'}, {"one", "abc", '0', 0644, 0}, {"two", "de"}}),
       {{"one", "abc"}, {"two", "de"}}},
      {"absolute name", archive_of({{"/tmp/escaped.txt", "x"}}), {}},
      {"parent step", archive_of({{"../escaped.txt", "x"}}), {}},
      {"parent step inside", archive_of({{"bin/../../escaped.txt", "x"}}), {}},
      {"pax path with a parent step",
       archive_of({{"PaxHeaders/x", pax_record("path", "../escaped.txt"), 'x'}, {"harmless", "x"}}),
       {}},
      {"symbolic link", archive_of({{"link", "/etc", '2'}}), {}},
      {"link then a file through it", archive_of({{"link", "..", '2'}, {"link/escaped.txt", "x"}}), {}},
      {"hard link", archive_of({{"a.txt", "a"}, {"hard", "a.txt", '1'}}), {}},
      {"character device", archive_of({{"dev", "", '3'}}), {}},
      {"block device", archive_of({{"dev", "", '4'}}), {}},
      {"fifo", archive_of({{"pipe", "", '6'}}), {}},
      {"a file named .", archive_of({{".", "x", '0'}}), {}},
      {"pax size past the end",
       archive_of({{"PaxHeaders/x", pax_record("size", "999999"), 'x'}, {"f", "x", '0', 0644, 0}}),
       {}},
      {"damaged pax record", archive_of({{"PaxHeaders/x", "12 size=abc\n", 'x'}, {"f", "x"}}), {}},
      {"not gzip", good_tar, {}},
      {"truncated", quorv::test::gzip_of(good_tar.substr(0, 600)), {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto unpacked = quorv::update::unpack_archive(c.archive, tmp.path() / "out");
    EXPECT_EQ(static_cast<bool>(unpacked), !c.files.empty()) << c.name << ": " << (unpacked ? "" : unpacked.error());
    for (const auto& [name, content] : c.files) EXPECT_EQ(read(tmp.path() / "out" / name), content) << c.name;
    // Two escape targets are checked: the parent of out, reached by "../escaped.txt", and /tmp,
    // reached by the absolute name.
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped.txt")) << c.name;
    EXPECT_FALSE(fs::exists(fs::path("/tmp/escaped.txt"))) << c.name;
  }
}

// Each install unpacks into versions/<version> and points current at it with a relative link.
// symlink_status is used so that even a dangling previous link would count as present after the
// first install.
TEST(UpdateInstall, EachVersionGetsItsFolderAndTheLinkSwitches) {
  TempDir root;
  // The smallest archive install_version accepts here: one executable shell script at the
  // archive's top level, under the program's file name.
  const auto program = [](const std::string& text) {
    return archive_of({{"quorvanel", "#!/bin/sh\n" + text, '0', 0755}});
  };
  ASSERT_TRUE(quorv::update::install_version(root.path(), "1.4.0", program("one")));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "#!/bin/sh\none");
  EXPECT_EQ(fs::read_symlink(root.path() / "current"), fs::path("versions/1.4.0"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "previous")));

  ASSERT_TRUE(quorv::update::install_version(root.path(), "1.5.0", program("two")));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "#!/bin/sh\ntwo");
  // The version before is kept for one rollback.
  EXPECT_EQ(fs::read_symlink(root.path() / "previous"), fs::path("versions/1.4.0"));
  EXPECT_EQ(read(root.path() / "previous/quorvanel"), "#!/bin/sh\none");

  // Archives that cannot run, or cannot be unpacked, change nothing.
  struct Refused {
    const char* name;
    std::string archive;
  };
  // The program file must sit at the top level, be a regular file with the execute bit, and look
  // runnable. The "just text" row is refused despite its 0755 mode.
  const std::vector<Refused> refused = {
      {"escaping entry", archive_of({{"../x", "bad"}})},
      {"no program", archive_of({{"README", "hello"}})},
      {"program in a sub-folder", archive_of({{"bin/quorvanel", "#!/bin/sh\n", '0', 0755}})},
      {"program not executable", archive_of({{"quorvanel", "#!/bin/sh\n", '0', 0644}})},
      {"program is data", archive_of({{"quorvanel", "just text", '0', 0755}})},
      {"program is a folder", archive_of({{"quorvanel/", "", '5', 0755}})},
  };
  // After each refusal, both links are unchanged and versions/1.6.0 does not exist. Validation
  // must therefore finish before any link switches.
  for (const auto& r : refused) {
    EXPECT_FALSE(quorv::update::install_version(root.path(), "1.6.0", r.archive)) << r.name;
    EXPECT_EQ(fs::read_symlink(root.path() / "current"), fs::path("versions/1.5.0")) << r.name;
    EXPECT_EQ(fs::read_symlink(root.path() / "previous"), fs::path("versions/1.4.0")) << r.name;
    EXPECT_FALSE(fs::exists(root.path() / "versions/1.6.0")) << r.name;
  }
  // Counts the entries in versions/. Only 1.4.0 and 1.5.0 may remain, so refused installs must not
  // leave staging folders behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root.path() / "versions")) ++entries;
  EXPECT_EQ(entries, 2u) << "no staging folder is left behind";

  // A third version: the one before it is kept, the oldest goes.
  ASSERT_TRUE(quorv::update::install_version(root.path(), "1.6.0", program("three")));
  // A third install moves previous to 1.5.0 and deletes the 1.4.0 folder, so at most two versions
  // stay on disk.
  EXPECT_EQ(fs::read_symlink(root.path() / "previous"), fs::path("versions/1.5.0"));
  EXPECT_FALSE(fs::exists(root.path() / "versions/1.4.0"));

  // roll_back brings current back to the 1.5.0 program. A second call fails, so only one rollback
  // is available.
  ASSERT_TRUE(quorv::update::roll_back(root.path()));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "#!/bin/sh\ntwo");
  EXPECT_FALSE(quorv::update::roll_back(root.path())) << "one rollback only";

  // Version strings that are empty, dot names, contain a slash, or resemble a staging folder's
  // name are refused. Such names would leave versions/ or clash with staging folders.
  for (const char* bad : {"", ".", "..", "a/b", ".staging-1"}) {
    EXPECT_FALSE(quorv::update::install_version(root.path(), bad, program("x"))) << bad;
  }
}

// The root is found only when the path runs through versions/<version>/<program>. Any other
// location, such as a build folder, gives nullopt.
TEST(UpdateInstall, InstallRootIsFoundOnlyInTheInstalledLayout) {
  EXPECT_EQ(quorv::update::install_root_of("/opt/q/versions/1.4.0/quorvanel"), fs::path("/opt/q"));
  EXPECT_EQ(quorv::update::install_root_of("/home/u/build/quorvanel"), std::nullopt);
}

TEST(UpdateInstall, RelaunchStartsTheProgramOnlyAfterTheCallerHasExited) {
  TempDir tmp;
  const fs::path marker = tmp.path() / "started";
  const fs::path gate = tmp.path() / "parent-may-exit";
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  // The child stands in for the caller. relaunch_after_exit must return while the caller is still
  // running. The child then waits for the gate file and exits 0, or exits 1 if the request failed.
  if (caller == 0) {
    // The caller: asks for the relaunch, then stays until the test lets it go.
    const auto asked = quorv::update::relaunch_after_exit("/bin/sh", {"-c", "echo $PPID > '" + marker.string() + "'"});
    while (asked && !fs::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // _exit keeps the forked child from running test teardown or flushing the buffers it inherited
    // from the parent.
    _exit(asked ? 0 : 1);
  }
  // While the caller lives, nothing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // No marker after 300 ms, with the caller still alive, shows the launch waits for the caller's
  // exit instead of starting at once.
  EXPECT_FALSE(fs::exists(marker));
  std::ofstream(gate).flush();
  int status = 0;
  waitpid(caller, &status, 0);
  // Exit status 0 means relaunch_after_exit reported success in the child.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Polls up to 500 times at 10 ms, about five seconds, for the relaunched shell to create the
  // marker.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
}

// After two installs, current points at 1.5.0 and previous at 1.4.0. Each program writes its own
// name into the marker, showing which one actually started.
TEST(UpdateInstall, ARelaunchThatCannotStartTheNewVersionStartsThePreviousOne) {
  TempDir tmp;
  const fs::path root = tmp.path() / "root";
  const fs::path marker = tmp.path() / "started-by";
  const auto program = [&](const std::string& name) {
    return archive_of({{"quorvanel", "#!/bin/sh\necho " + name + " > '" + marker.string() + "'\n", '0', 0755}});
  };
  ASSERT_TRUE(quorv::update::install_version(root, "1.4.0", program("old")));
  ASSERT_TRUE(quorv::update::install_version(root, "1.5.0", program("new")));
  // The new version's program went missing between the switch and the relaunch.
  fs::remove(root / "versions/1.5.0/quorvanel");
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  // Passing root enables the fallback. When the current program cannot start, the relaunch must
  // switch back to the previous version and start that. The child exits at once, so no gate is
  // needed.
  if (caller == 0) _exit(quorv::update::relaunch_after_exit(root / "current/quorvanel", {}, root) ? 0 : 1);
  int status = 0;
  waitpid(caller, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // "old\n" in the marker and current back on 1.4.0 show that both the fallback launch and the
  // link switch happened.
  EXPECT_EQ(read(marker), "old\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.4.0"));
}

}  // namespace
