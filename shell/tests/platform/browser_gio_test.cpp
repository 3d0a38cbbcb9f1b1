// The real opening path: GIO picks the https handler that this test registers in its own XDG
// folders (a .desktop file whose program writes its argument to a file).
#include "platform/browser_gio.hpp"
#include "platform/js_heap.hpp"
#include "platform/rendering.hpp"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace quorv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BrowserGio : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorv-browser-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "system");
    record_ = root_ / "opened.txt";
    // Nothing of the machine's own handlers or choices: only what the test puts there.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "system").c_str(), 1);
    unsetenv("GIO_USE_PORTALS");
  }
  void TearDown() override { fs::remove_all(root_); }

  void register_recorder() {
    const fs::path program = root_ / "record-url";
    std::ofstream(program)
        << "#!/bin/sh\nprintf '%s %s' \"${JSC_forceRAMSize-unset}\" \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" > '"
        << record_.string() << ".env'\nprintf '%s' \"$1\" > '" << record_.string() << ".tmp'\nmv '" << record_.string()
        << ".tmp' '" << record_.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
  }

  // Runs the launch on this thread's main context until it answers.
  Result<void> launch(const std::string& address) {
    std::optional<Result<void>> outcome;
    launch_default_handler(address, [&](Result<void> r) { outcome = std::move(r); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!outcome && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    if (!outcome) return fail("no answer");
    return *outcome;
  }

  std::optional<std::string> recorded() {
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(record_)) {
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // What the handler saw of the heap sizing and of the choice of buffers ("unset" when it had none).
  std::string recorded_environment() {
    std::ifstream in(record_.string() + ".env");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path record_;
};

// One test for both: GIO keeps the handlers it found for the rest of the process.
TEST_F(BrowserGio, TheDefaultHandlerReceivesExactlyTheAddressAndNotTheWebProcessEnvironment) {
  register_recorder();
  unsetenv(kJsHeapRamVariable);
  ASSERT_TRUE(size_web_process_heaps());
  unsetenv(kGpuBuffersVariable);
  ASSERT_TRUE(turn_off_gpu_buffers_without_gpu(root_ / "no-dri"));
  const std::string address = "https://api.quorvanel.test/auth/continue?id=" + std::string(43, 'a') +
                              "&ticket=" + std::string(43, 'b') + "#x;$(touch /tmp/never)";
  ASSERT_TRUE(launch(address).ok());
  EXPECT_EQ(recorded(), address);
  EXPECT_EQ(recorded_environment(), "unset unset");
  // A value the user set is theirs, and the browser keeps it like everything else they set.
  setenv(kJsHeapRamVariable, "1073741824", 1);
  ASSERT_FALSE(size_web_process_heaps());
  setenv(kGpuBuffersVariable, "0", 1);
  ASSERT_FALSE(turn_off_gpu_buffers_without_gpu(root_ / "no-dri"));
  fs::remove(record_);
  ASSERT_TRUE(launch("https://api.quorvanel.test/").ok());
  EXPECT_EQ(recorded(), "https://api.quorvanel.test/");
  EXPECT_EQ(recorded_environment(), "1073741824 0");
  unsetenv(kJsHeapRamVariable);
  unsetenv(kJsHeapMarkerVariable);
  unsetenv(kGpuBuffersVariable);
  unsetenv(kGpuBuffersMarkerVariable);
}

TEST_F(BrowserGio, WithoutAHandlerTheBrowserCannotBeOpened) {
  auto outcome = launch("https://api.quorvanel.test/privacy/");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kBrowserOpenFailed);
}

}  // namespace
}  // namespace quorv::platform
