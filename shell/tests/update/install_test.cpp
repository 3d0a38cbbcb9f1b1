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

class TempDir {
 public:
  TempDir() {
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

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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

TEST(UpdateArchive, EntriesThatWouldLeaveTheFolderFailTheArchive) {
  const std::string good_tar = quorv::test::tar_of({{"a.txt", "a"}});
  struct Case {
    const char* name;
    std::string archive;
  };
  const std::vector<Case> cases = {
      {"parent step", archive_of({{"../escaped.txt", "x"}})},
      {"parent step inside", archive_of({{"bin/../../escaped.txt", "x"}})},
      {"absolute name", archive_of({{"/tmp/escaped.txt", "x"}})},
      {"symbolic link", archive_of({{"link", "/etc", '2'}})},
      {"link then a file through it", archive_of({{"link", "..", '2'}, {"link/escaped.txt", "x"}})},
      {"device", archive_of({{"dev", "", '3'}})},
      {"not gzip", good_tar},
      {"truncated", quorv::test::gzip_of(good_tar.substr(0, 600))},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    EXPECT_FALSE(quorv::update::unpack_archive(c.archive, tmp.path() / "out")) << c.name;
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped.txt")) << c.name;
    EXPECT_FALSE(fs::exists(fs::path("/tmp/escaped.txt"))) << c.name;
  }
}

TEST(UpdateInstall, EachVersionGetsItsFolderAndTheLinkSwitches) {
  TempDir root;
  ASSERT_TRUE(quorv::update::install_version(root.path(), "1.4.0", archive_of({{"quorvanel", "one", '0', 0755}})));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "one");
  EXPECT_EQ(fs::read_symlink(root.path() / "current"), fs::path("versions/1.4.0"));

  ASSERT_TRUE(quorv::update::install_version(root.path(), "1.5.0", archive_of({{"quorvanel", "two", '0', 0755}})));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "two");
  EXPECT_EQ(read(root.path() / "versions/1.4.0/quorvanel"), "one");  // the old version stays until restart

  // A bad archive changes nothing: the link still names the last good version, no staging remains.
  EXPECT_FALSE(quorv::update::install_version(root.path(), "1.6.0", archive_of({{"../x", "bad"}})));
  EXPECT_EQ(read(root.path() / "current/quorvanel"), "two");
  EXPECT_FALSE(fs::exists(root.path() / "versions/1.6.0"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root.path() / "versions")) ++entries;
  EXPECT_EQ(entries, 2u);

  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(quorv::update::install_version(root.path(), bad, archive_of({{"quorvanel", "x"}}))) << bad;
  }
}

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
  if (caller == 0) {
    // The caller: asks for the relaunch, then stays until the test lets it go.
    const auto asked = quorv::update::relaunch_after_exit("/bin/sh", {"-c", "echo $PPID > '" + marker.string() + "'"});
    while (asked && !fs::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    _exit(asked ? 0 : 1);
  }
  // While the caller lives, nothing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
  std::ofstream(gate).flush();
  int status = 0;
  waitpid(caller, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
