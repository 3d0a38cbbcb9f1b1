// The updater against a loopback HTTPS server trusted through a throwaway CA: the downloader's
// rules, and one whole update from feed to installed folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/state_loaders.hpp"
#include "support/transport/recording_server.hpp"
#include "update/feed.hpp"
#include "update/fetch.hpp"
#include "update/install.hpp"
#include "update/signing.hpp"
#include "update/update_service.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorv::test::RecordingServer;
using quorv::test::TestCa;

// Turns each byte into two lowercase hex digits, high nibble first; for example byte 0xA7 gives
// "a7" and empty input gives "". The recording server gets the binary archive this way through its
// "bodyHex" rule.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One TestCa serves the whole suite, while each test gets its own RecordingServer built on it and
// its own temporary folder. SetUp therefore relies on SetUpTestSuite having run first.
class UpdateLoopback : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  void SetUp() override {
    server_ = std::make_unique<RecordingServer>(*ca_, "updates");
    char tmpl[] = "/tmp/quorv-upd-e2e-XXXXXX";
    // mkdtemp rewrites the XXXXXX of tmpl in place and returns it, so every test gets a distinct
    // folder.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  // Default fetch options with the suite CA as the only trust anchor, so https_get accepts the
  // loopback server's certificate.
  quorv::update::FetchOptions trusted() const {
    quorv::update::FetchOptions o;
    o.ca_file = ca_->ca_file();
    return o;
  }

  static TestCa* ca_;
  std::unique_ptr<RecordingServer> server_;
  fs::path dir_;
};
TestCa* UpdateLoopback::ca_ = nullptr;

TEST_F(UpdateLoopback, DownloadsFollowOnlyTheirOwnHttpsAnswer) {
  server_->set_rules(json::array({
      {{"path", "/ok"}, {"body", "feed text"}},
      {{"path", "/missing"}, {"status", 404}, {"body", "no"}},
      {{"path", "/moved"}, {"status", 302}, {"headers", {{"Location", "/ok"}}}},
      {{"path", "/big"}, {"body", std::string(5000, 'b')}},
  }));
  // An empty body means the fetch must fail; a body means it must succeed with exactly that text.
  struct Case {
    std::string url;
    bool trust;
    std::uint64_t max_bytes;
    std::optional<std::string> body;
  };
  const std::string origin = server_->origin();
  // From the top: a 200, a 404, a 302 that must not be followed, 5000 bytes against a 4000-byte
  // cap, an untrusted CA, and plain http to the TLS port.
  const std::vector<Case> cases = {
      {origin + "/ok", true, 1 << 20, "feed text"},
      {origin + "/missing", true, 1 << 20, std::nullopt},
      {origin + "/moved", true, 1 << 20, std::nullopt},
      {origin + "/big", true, 4000, std::nullopt},
      {origin + "/ok", false, 1 << 20, std::nullopt},  // the server's CA is not trusted
      {"http://127.0.0.1:" + std::to_string(server_->port()) + "/ok", true, 1 << 20, std::nullopt},
  };
  for (const auto& c : cases) {
    auto options = trusted();
    // A CA file that cannot be read leaves the loopback certificate unverified.
    if (!c.trust) options.ca_file = "/nonexistent-ca.pem";
    options.max_bytes = c.max_bytes;
    auto got = quorv::update::https_get(c.url, options);
    EXPECT_EQ(got.ok(), c.body.has_value()) << c.url;
    if (got && c.body) {
      EXPECT_EQ(*got, *c.body);
    }
  }
  // The redirect was not followed.
  std::size_t ok_requests = 0;
  // Only the first case may reach /ok as a recorded request. A followed redirect from /moved would
  // make the count 2.
  for (const auto& r : server_->requests()) ok_requests += r["target"] == "/ok";
  EXPECT_EQ(ok_requests, 1u);
}

// A server that keeps the connection alive but sends next to nothing does not keep a download
// going for ever: under the speed limit for the limit's time ends it.
TEST_F(UpdateLoopback, ATricklingDownloadEnds) {
  // 100,000 bytes sent slowly through the server's trickle rule; at that pace the default speed
  // check is what ends it.
  server_->set_rules(json::array({{{"path", "/slow"}, {"body", std::string(100'000, 's')}, {"trickle", 20}}}));
  auto options = trusted();
  // Shortening the low-speed time to 2 s keeps the failure well inside the 30-second bound checked
  // below.
  options.low_speed_time = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  auto got = quorv::update::https_get(server_->origin() + "/slow", options);
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The product's limit is a real speed, not the 1 byte per second that any trickle beats.
  EXPECT_GE(quorv::update::FetchOptions{}.low_speed_limit, 1024);
  // The default low-speed window is also bounded, so a stalled download in the product ends within
  // 30 s.
  EXPECT_LE(quorv::update::FetchOptions{}.low_speed_time, std::chrono::seconds(30));
}

// Runs one whole update: a signed feed on the loopback server, the download with its progress, the
// confirm and prepare handshake, and then a real unpack and switch under a temporary root.
TEST_F(UpdateLoopback, AnUpdateGoesFromTheFeedIntoItsVersionFolder) {
  quorv::test::MinisignKey key;
  // A fixed seed keeps the payload the same on every run. Random bytes barely compress, so the
  // gzip archive stays near 400 kB and the download reports many percent steps.
  std::mt19937 random(7);
  std::string payload(400'000, '\0');
  for (auto& c : payload) c = static_cast<char>(random());
  const std::string archive =
      quorv::test::archive_of({{"quorvanel", "#!/bin/sh\necho 1.3.0\n", '0', 0755}, {"data.bin", payload}});
  const std::string origin = server_->origin();
  const json feed = {
      {"version", "1.3.0"},
      {"notes", "Fixes"},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms",
       {{std::string(quorv::update::platform_target()),
         {{"url", origin + "/archives/quorvanel-1.3.0.tar.gz"}, {"signature", key.sign_base64(archive, "1.3.0")}}}}}};
  server_->set_rules(json::array({
      {{"path", "/linux/desktop/stable.json"}, {"body", feed.dump()}},
      {{"path", "/archives/quorvanel-1.3.0.tar.gz"}, {"bodyHex", hex(archive)}},
  }));

  const fs::path state_dir = dir_ / "state";
  const fs::path root = dir_ / "install";
  quorv::runtime::Runtime runtime(2);
  fs::create_directories(state_dir);
  // Installs a 1.4.0 first so the root already has a current version; the checks at the end
  // confirm it stays beside the new one.
  ASSERT_TRUE(quorv::update::install_version(root, "1.4.0",
                                             quorv::test::archive_of({{"quorvanel", "#!/bin/sh\n", '0', 0755}})));
  quorv::Quorv state(
      state_dir, nullptr, "system",
      quorv::ChannelPreferences{state_dir / "update-preferences.json", quorv::Channel::Stable, quorv::Channel::Stable});

  // Starts from the product's own facilities and overrides only what a test must: the off reason,
  // runtime, feed address, emit, confirm, install and quit.
  auto f = quorv::update::make_product_facilities(key.public_base64(), "1.4.0", ca_->ca_file());
  f.off_reason.reset();  // the test binary is no installed copy; the install below goes to a temporary root
  f.runtime = &runtime;
  f.feed_base = origin + "/linux/desktop";
  std::mutex mutex;
  std::vector<json> states;
  // The mutex guards states, so an emit from another thread cannot race the reads below.
  f.emit_main = [&](std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex);
    if (event == quorv::update::kUpdateStateEvent) states.push_back(json::parse(payload_json));
  };
  // Confirms at once, as if the user chose to install now.
  f.confirm = [](std::function<void(bool)> answer) { answer(true); };
  // The real unpacking and switch, into the temporary install root; no relaunch from a test.
  f.install = [&](const std::string& version, std::string_view bytes) {
    return quorv::update::install_version(root, version, bytes);
  };
  int quits = 0;
  f.quit = [&] { ++quits; };
  quorv::runtime::RequestGate gate;
  f.gate = &gate;
  quorv::update::UpdateService service(state, std::move(f));

  // The check returns only once it has finished, so the state can be asserted straight away. 1.3.0
  // is lower than the running 1.4.0 and is still downloaded.
  service.run_update_check();
  ASSERT_EQ(service.current_update_state(), json({{"status", "ready"}, {"version", "1.3.0"}}));
  std::vector<int> percents;
  for (const auto& s : states) {
    // Only the downloading states carry a percent.
    if (s["status"] == "downloading") percents.push_back(s["percent"].get<int>());
  }
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // No two neighbours are equal; together with is_sorted this means the percents strictly
  // increase.
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "one event per percent";

  bool answered = false;
  // After the confirm, the service waits for the main window's answer with preparing set.
  service.install_update([&] { answered = true; });
  ASSERT_TRUE(answered);
  ASSERT_TRUE(state.update.preparing.load());
  answered = false;
  // The main window's answer: this is when the archive is installed and quit is called, exactly
  // once.
  service.ready_update([&] { answered = true; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(quits, 1);

  std::ifstream program(root / "current" / "quorvanel");
  std::stringstream text;
  text << program.rdbuf();
  EXPECT_EQ(text.str(), "#!/bin/sh\necho 1.3.0\n");
  // current is a relative symlink into versions/.
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.3.0"));
  EXPECT_EQ(fs::file_size(root / "versions/1.3.0/data.bin"), payload.size());
  EXPECT_TRUE(fs::exists(root / "versions/1.4.0/quorvanel"));
  // The downloaded record is dropped once it has been installed.
  EXPECT_FALSE(state.update.downloaded.get().has_value());
}

}  // namespace
