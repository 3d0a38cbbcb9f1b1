/*
 * Tests UpdateService through an UpdateFacilities made of fakes, so no network, dialog or real
 * install is involved. Fetches are answered from the `downloads_` map and logged with their size
 * caps. Confirm, install and quit are counted, file writes go to disk through a hook that tests
 * can hold, and scheduled time-outs are stored in `timers_` to be fired by hand. `make_state`
 * rebuilds the state and the service from the fixture's current members, so tests set those
 * members first and call it again. The tests cover check outcomes, progress, channel changes, the
 * install handshake and its time-out, races between threads, and stopping.
 */
#include "update/update_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>
#include <map>
#include <sstream>

#include "core/state_file.hpp"
#include "core/state_loaders.hpp"
#include "update/signing.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorv::Channel;
using quorv::Result;
using quorv::update::UpdateService;

constexpr const char* kFeedBase = "https://updates.test/linux/desktop";
constexpr const char* kArchiveUrl = "https://updates.test/archives/quorvanel-1.3.0.tar.gz";

struct FakeDownload {
  // A download entry with no body set fails, just as an address missing from the map does.
  Result<std::string> body = quorv::fail("not served");
  std::vector<std::size_t> chunks;     // progress calls; empty: one call with the whole body
  std::optional<std::uint64_t> total;  // the length the server tells
  std::function<void()> during;        // runs while the download is under way
};

class UpdateServiceTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/quorv-upd-XXXXXX";
    dir_ = mkdtemp(tmpl);
    make_state(Channel::Stable);
  }
  void TearDown() override {
    // The service goes before the state it was built on, and both go before their folder is
    // removed.
    service_.reset();
    state_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Rebuilds the state and the service for a fresh start. off_reason_, check_interval_ and
  // before_service_ are read here, so tests change them before calling it.
  void make_state(Channel active) {
    service_.reset();
    quorv::ChannelPreferences prefs{dir_ / "update-preferences.json", active, active};
    // The channel file is written before the state is built, so the state loads the given channel
    // from disk.
    std::ofstream(prefs.path) << quorv::channel_file_text(active);
    state_ = std::make_unique<quorv::Quorv>(dir_, nullptr, "system", prefs);
    quorv::update::UpdateFacilities f;
    f.public_key = key_.public_base64();
    f.feed_base = kFeedBase;
    f.running_version = "1.4.0";
    f.target = "linux-x86_64";
    f.gate = &gate_;
    // Reads the flag at each call, so a test can change what the panels answer after the service
    // exists.
    f.replies_idle = [this] { return replies_idle_.load(); };
    f.emit_main = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::move(payload));
    };
    f.runtime = &runtime_;
    f.off_reason = off_reason_;
    f.write_file = [this](const fs::path& path, std::string_view text) {
      // Runs before each write, so a test can hold a channel write while it is under way.
      if (write_hook_) write_hook_();
      return quorv::write_state_file(path, text);
    };
    // Logs the address and its size cap, then answers from downloads_: an unknown address fails
    // with "404", a known one reports progress and returns its body.
    f.fetch = [this](const std::string& url, std::uint64_t max_bytes, const quorv::update::Progress& progress,
                     const std::atomic<bool>& stop) -> Result<std::string> {
      {
        std::lock_guard lock(mutex_);
        fetched_.push_back(url);
        limits_[url] = max_bytes;
      }
      auto it = downloads_.find(url);
      if (it == downloads_.end()) return quorv::fail("404");
      const auto& d = it->second;
      if (progress && d.body) {
        // Each progress call passes the bytes of one chunk, not a running total; the service adds
        // them up (see ProgressIsPublishedOncePerWholePercent).
        if (d.chunks.empty()) progress(d.body->size(), d.total);
        for (auto c : d.chunks) progress(c, d.total);
      }
      // Runs after the progress calls and before the result is returned, so tests act while the
      // download is still under way.
      if (d.during) d.during();
      // With stop_wait_ set, the archive fetch never finishes by itself; it polls the stop flag
      // every 5 ms and fails only once the flag is set.
      if (stop_wait_ && url == kArchiveUrl) {
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return quorv::fail("stopped");
      }
      return d.body;
    };
    // Counts each dialog shown and answers with confirm_.
    f.confirm = [this](std::function<void(bool)> answer) {
      ++dialogs_;
      answer(confirm_);
    };
    // Records the version and the archive bytes and always succeeds.
    f.install = [this](const std::string& version, std::string_view archive) -> Result<void> {
      installed_.emplace_back(version, std::string(archive));
      return {};
    };
    f.quit = [this] { ++quits_; };
    f.check_interval = check_interval_;
    f.before_queueing = [this] {
      if (queueing_hook_) queueing_hook_();
    };
    // Every schedule call must ask for 15,000 ms, the wait for the main window's answer. The
    // callback is only stored, so tests decide if and when the time-out fires.
    f.schedule = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      EXPECT_EQ(delay, std::chrono::milliseconds(15'000));
      timers_.push_back(std::move(fn));
    };
    // Runs with the new state in place but the old service already gone.
    if (before_service_) before_service_();
    service_ = std::make_unique<UpdateService>(*state_, std::move(f));
  }

  void serve_release(const std::string& version, const std::string& archive, const std::string& signature,
                     const std::string& url = kArchiveUrl) {
    // A stable feed with a single linux-x86_64 entry, which matches the fake facilities' target.
    const json feed = {{"version", version},
                       {"notes", "n"},
                       {"pub_date", "2026-12-01T00:00:00Z"},
                       {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    downloads_[std::string(kFeedBase) + "/stable.json"].body = feed.dump();
    downloads_[url].body = archive;
  }
  // archive_ signed by key_ with "1.3.0" as the signed comment, matching the version the feed
  // names.
  void serve_good_release() { serve_release("1.3.0", archive_, key_.sign_base64(archive_, "1.3.0")); }

  // Parses only the update-state events; other events, such as the prepare request, are skipped.
  std::vector<json> published() {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& [event, payload] : events_) {
      if (event == quorv::update::kUpdateStateEvent) out.push_back(json::parse(payload));
    }
    return out;
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(events_.size());
    for (const auto& e : events_) out.push_back(e.first);
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  std::string file_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Brings the service to "ready" with the good release downloaded.
  void make_ready() {
    serve_good_release();
    service_->run_update_check();
    ASSERT_EQ(service_->current_update_state(), json({{"status", "ready"}, {"version", "1.3.0"}}));
    // Drops the events of the check, so tests see only what happens after ready.
    clear_events();
  }
  // Returns how often the answer callback ran; every test expects exactly one answer, refused or
  // not.
  int install_now() {
    int answered = 0;
    service_->install_update([&] { ++answered; });
    return answered;
  }
  int ready_now() {
    int answered = 0;
    service_->ready_update([&] { ++answered; });
    return answered;
  }

  fs::path dir_;
  quorv::test::MinisignKey key_;
  const std::string archive_ = quorv::test::archive_of({{"quorvanel", "new program", '0', 0755}});
  quorv::runtime::RequestGate gate_;
  quorv::runtime::Runtime runtime_{2};
  std::unique_ptr<quorv::Quorv> state_;
  std::unique_ptr<UpdateService> service_;
  std::atomic<bool> replies_idle_{true};  // what the panels answer
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::map<std::string, FakeDownload> downloads_;
  std::vector<std::string> fetched_;
  std::map<std::string, std::uint64_t> limits_;
  std::function<void()> write_hook_;
  std::function<void()> queueing_hook_;
  std::function<void()> before_service_;  // runs once the state exists, before the service is built
  std::optional<std::string> off_reason_;
  std::atomic<bool> stop_wait_{false};
  std::vector<std::pair<std::string, std::string>> installed_;
  std::vector<std::function<void()>> timers_;
  bool confirm_ = true;
  // Tests that shorten the interval must rebuild the service afterwards, because make_state copies
  // this value.
  std::chrono::milliseconds check_interval_ = quorv::update::kUpdateCheckInterval;
  int dialogs_ = 0;
  int quits_ = 0;
};

const json kChecking = {{"status", "checking"}};
const json kDownloading0 = {{"status", "downloading"}, {"percent", 0}};

// Each case rebuilds the service, serves something and runs one check. It then compares every
// state published, in order, with the expected list, and checks the final state and whether a
// download record exists.
TEST_F(UpdateServiceTest, CheckOutcomes) {
  struct Case {
    const char* name;
    std::function<void(UpdateServiceTest&)> serve;
    std::vector<json> expected;
  };
  // A feed problem gives check_failed; any archive problem after the feed was read gives
  // unavailable, and only after the 0 percent state.
  const json check_failed = {{"status", "error"}, {"message", quorv::update::kCheckFailed}};
  const json unavailable = {{"status", "error"}, {"message", quorv::update::kUpdateUnavailable}};
  const std::vector<Case> cases = {
      {"feed unreachable", [](auto&) {}, {kChecking, check_failed}},
      {"feed not a feed",
       [](auto& t) { t.downloads_[std::string(kFeedBase) + "/stable.json"].body = std::string("<html>"); },
       {kChecking, check_failed}},
      {"the running version",
       [](auto& t) { t.serve_release("1.4.0", t.archive_, "x"); },
       {kChecking, {{"status", "idle"}}}},
      {"a lower version is downloaded",
       [](auto& t) { t.serve_good_release(); },
       {kChecking, kDownloading0, {{"status", "ready"}, {"version", "1.3.0"}}}},
      {"archive signed by another key",
       [](auto& t) {
         // A valid signature, but from a freshly made key rather than key_.
         t.serve_release("1.3.0", t.archive_, quorv::test::MinisignKey().sign_base64(t.archive_, "1.3.0"));
       },
       {kChecking, kDownloading0, unavailable}},
      {"archive missing",
       [](auto& t) {
         // The signature is never checked here, because the archive fetch already fails.
         t.serve_release("1.3.0", t.archive_, "x");
         t.downloads_.erase(kArchiveUrl);
       },
       {kChecking, kDownloading0, unavailable}},
      {"archive on another host",
       [](auto& t) {
         // A correctly signed archive on another host is still refused; the loop at 456 shows it
         // is never fetched.
         t.serve_release("1.3.0", t.archive_, t.key_.sign_base64(t.archive_, "1.3.0"),
                         "https://elsewhere.test/q.tar.gz");
       },
       {kChecking, kDownloading0, unavailable}},
      // The feed names the version; only the signed comment can vouch for it.
      {"archive signed for another version",
       [](auto& t) { t.serve_release("1.5.0", t.archive_, t.key_.sign_base64(t.archive_, "1.3.0")); },
       {kChecking, kDownloading0, unavailable}},
      {"archive over plain http",
       [](auto& t) {
         // Plain http is refused the same way, also without a fetch.
         t.serve_release("1.3.0", t.archive_, t.key_.sign_base64(t.archive_, "1.3.0"), "http://updates.test/q.tar.gz");
       },
       {kChecking, kDownloading0, unavailable}},
  };
  for (const auto& c : cases) {
    make_state(Channel::Stable);
    // Rebuilding the service leaves the fixture's maps as they were, so they are emptied here by
    // hand.
    downloads_.clear();
    fetched_.clear();
    clear_events();
    c.serve(*this);
    service_->run_update_check();
    EXPECT_EQ(published(), c.expected) << c.name;
    EXPECT_EQ(service_->current_update_state(), c.expected.back()) << c.name;
    // A download record must exist exactly when the check ended in ready.
    const bool ready = c.expected.back().value("status", "") == "ready";
    EXPECT_EQ(state_->update.downloaded.get().has_value(), ready) << c.name;
    for (const auto& url : fetched_) EXPECT_TRUE(url.starts_with("https://updates.test/")) << c.name << " " << url;
    // The feed has a small cap of its own; only the archive may be large.
    for (const auto& [url, limit] : limits_) {
      // Every .json address gets kFeedMaxBytes and every other address kArchiveMaxBytes. limits_
      // is never cleared, so this also holds for the earlier cases.
      EXPECT_EQ(limit, url.ends_with(".json") ? quorv::update::kFeedMaxBytes : quorv::update::kArchiveMaxBytes) << url;
    }
  }
}

// Chunk sizes are added up and turned into whole percents of the length the server told. The 0
// percent state always comes first, and a state is published only when the whole percent changes.
TEST_F(UpdateServiceTest, ProgressIsPublishedOncePerWholePercent) {
  struct Case {
    const char* name;
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> total;
    std::vector<int> percents;
  };
  const std::vector<Case> cases = {
      {"known length", {10, 10, 1, 1, 28, 50}, 100, {0, 10, 20, 21, 22, 50, 100}},
      {"tiny chunks within one percent", {1, 1, 1, 1, 996}, 1000, {0, 100}},
      {"no length told", {40, 60}, std::nullopt, {0}},
      {"zero length told", {40, 60}, 0, {0}},
  };
  for (const auto& c : cases) {
    make_state(Channel::Stable);
    serve_good_release();
    downloads_[kArchiveUrl].chunks = c.chunks;
    downloads_[kArchiveUrl].total = c.total;
    clear_events();
    service_->run_update_check();
    std::vector<int> percents;
    for (const auto& s : published()) {
      if (s["status"] == "downloading") percents.push_back(s["percent"].get<int>());
    }
    EXPECT_EQ(percents, c.percents) << c.name;
    EXPECT_EQ(service_->current_update_state()["status"], "ready") << c.name;
  }
}

// Two states in which a check must neither fetch nor publish: an update already ready, and a
// channel change waiting for a restart.
TEST_F(UpdateServiceTest, ChecksDoNothingWhileReadyOrWhileARestartIsRequired) {
  make_ready();
  fetched_.clear();
  service_->run_update_check();
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(fetched_.empty());
  EXPECT_TRUE(state_->update.downloaded.get().has_value());

  // A fresh stable service, where choosing beta sets the restart requirement.
  make_state(Channel::Stable);
  ASSERT_TRUE(service_->set_update_channel("beta"));
  clear_events();
  fetched_.clear();
  service_->run_update_check();
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(fetched_.empty());
}

// A channel chosen mid-download ends the check with the restart notice instead of ready, and the
// downloaded archive is not kept.
TEST_F(UpdateServiceTest, AChannelChangeDuringTheDownloadEndsInTheRestartNotice) {
  serve_good_release();
  downloads_[kArchiveUrl].during = [this] { ASSERT_TRUE(service_->set_update_channel("beta")); };
  service_->run_update_check();
  const json notice = {{"status", "idle"}, {"message", quorv::update::kRestartNotice}};
  EXPECT_EQ(service_->current_update_state(), notice);
  EXPECT_EQ(published().back(), notice);
  EXPECT_FALSE(state_->update.downloaded.get().has_value());
}

// The cases run in order on one service, so "stable" comes after "beta" has been selected. Invalid
// values leave the file as it was and publish nothing.
TEST_F(UpdateServiceTest, ChannelChoices) {
  make_ready();
  const auto archive = state_->update.downloaded.get()->archive;
  ASSERT_TRUE(fs::exists(archive));

  struct Case {
    std::string value;
    std::optional<std::string> error;
    json answer;
    std::string file;
    bool publishes_notice;
  };
  const std::vector<Case> cases = {
      {"Beta", quorv::update::kInvalidChannel, nullptr, R"({"channel":"stable"})", false},
      {"", quorv::update::kInvalidChannel, nullptr, R"({"channel":"stable"})", false},
      {"beta",
       std::nullopt,
       {{"active", "stable"}, {"restartRequired", true}, {"selected", "beta"}},
       R"({"channel":"beta"})",
       true},
      {"stable",
       std::nullopt,
       {{"active", "stable"}, {"restartRequired", false}, {"selected", "stable"}},
       R"({"channel":"stable"})",
       false},
  };
  for (const auto& c : cases) {
    clear_events();
    auto answer = service_->set_update_channel(c.value);
    if (c.error) {
      ASSERT_FALSE(answer) << c.value;
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << c.value;
      EXPECT_EQ(*answer, c.answer) << c.value;
      EXPECT_EQ(answer->dump(), c.answer.dump()) << "keys in order";
      // preferences_answer must agree with what the change returned.
      EXPECT_EQ(service_->preferences_answer(), c.answer);
    }
    EXPECT_EQ(file_text(dir_ / "update-preferences.json"), c.file) << c.value;
    const std::vector<json> notice = {{{"status", "idle"}, {"message", quorv::update::kRestartNotice}}};
    EXPECT_EQ(published(), c.publishes_notice ? notice : std::vector<json>{}) << c.value;
  }
  // Selecting beta dropped the downloaded update, archive included.
  EXPECT_FALSE(state_->update.downloaded.get().has_value());
  EXPECT_FALSE(fs::exists(archive));
}

// A folder stands where the channel file belongs, so the write fails. The error text carries the
// OS error, the selection stays stable and nothing is published.
TEST_F(UpdateServiceTest, AChannelThatCannotBeWrittenIsNotSelected) {
  fs::remove(dir_ / "update-preferences.json");
  fs::create_directory(dir_ / "update-preferences.json");  // a folder where the file belongs
  auto answer = service_->set_update_channel("beta");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("os error"), std::string::npos) << answer.error();
  EXPECT_EQ(service_->preferences_answer()["selected"], "stable");
  EXPECT_TRUE(published().empty());
}

// In each case the install is refused at once: the answer still comes exactly once, but no dialog
// is shown and no prepare event is sent.
TEST_F(UpdateServiceTest, InstallIsRefusedAtOnceWhenNotInstallable) {
  struct Case {
    const char* name;
    std::function<void(UpdateServiceTest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"downloading", [](auto& t) { t.state_->update.status.set(kDownloading0); }},
      {"restart required", [](auto& t) { ASSERT_TRUE(t.service_->set_update_channel("beta")); }},
      {"a panel waits for its reply", [](auto& t) { t.replies_idle_ = false; }},
      {"already preparing", [](auto& t) { t.state_->update.preparing = true; }},
  };
  for (const auto& c : cases) {
    // One case clears the flag, so it is set again before each rebuild.
    replies_idle_ = true;
    make_state(Channel::Stable);
    make_ready();
    dialogs_ = 0;
    c.arrange(*this);
    clear_events();
    EXPECT_EQ(install_now(), 1) << c.name;
    EXPECT_EQ(dialogs_, 0) << c.name;
    for (const auto& e : event_names()) EXPECT_NE(e, quorv::update::kPrepareUpdateEvent) << c.name;
  }
}

// Declining leaves everything as it was: the next request shows the dialog again, nothing is
// emitted, and no time-out is armed.
TEST_F(UpdateServiceTest, LaterChangesNothingAndAsksAgainNextTime) {
  make_ready();
  confirm_ = false;
  EXPECT_EQ(install_now(), 1);
  EXPECT_EQ(install_now(), 1);
  EXPECT_EQ(dialogs_, 2);
  EXPECT_TRUE(event_names().empty());
  EXPECT_FALSE(state_->update.preparing.load());
  EXPECT_EQ(service_->current_update_state()["status"], "ready");
  EXPECT_TRUE(timers_.empty());
}

// A confirmed install emits a single prepare event with a null payload and sets preparing. While
// preparing, a channel change is refused with kUpdateInstalling and the file is not written.
TEST_F(UpdateServiceTest, ConfirmedInstallAsksTheMainWindowToFinishSavingThenInstalls) {
  make_ready();
  EXPECT_EQ(install_now(), 1);
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], std::make_pair(std::string(quorv::update::kPrepareUpdateEvent), std::string("null")));
  }
  EXPECT_TRUE(state_->update.preparing.load());
  EXPECT_FALSE(service_->can_install_update());
  EXPECT_EQ(service_->set_update_channel("beta").error(), quorv::update::kUpdateInstalling);
  EXPECT_EQ(file_text(dir_ / "update-preferences.json"), R"({"channel":"stable"})");

  // The main window's answer installs the stored archive bytes as 1.3.0, quits once and clears
  // preparing.
  EXPECT_EQ(ready_now(), 1);
  ASSERT_EQ(installed_.size(), 1u);
  EXPECT_EQ(installed_[0].first, "1.3.0");
  EXPECT_EQ(installed_[0].second, archive_);
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(state_->update.preparing.load());
  // The time-out that comes afterwards finds its generation claimed and does nothing.
  clear_events();
  ASSERT_EQ(timers_.size(), 1u);
  timers_[0]();
  EXPECT_TRUE(published().empty());
}

// When the time-out fires before any answer, ready is published again with kSavingFailed, and the
// update can be installed again.
TEST_F(UpdateServiceTest, NoAnswerWithinTheTimeOutMakesTheUpdateInstallableAgain) {
  make_ready();
  ASSERT_EQ(install_now(), 1);
  ASSERT_EQ(timers_.size(), 1u);
  clear_events();
  timers_[0]();
  const json again = {{"message", quorv::update::kSavingFailed}, {"status", "ready"}, {"version", "1.3.0"}};
  EXPECT_EQ(published(), std::vector<json>{again});
  EXPECT_FALSE(state_->update.preparing.load());
  EXPECT_TRUE(service_->can_install_update());
  // A late answer does nothing.
  EXPECT_EQ(ready_now(), 1);
  EXPECT_TRUE(installed_.empty());
  EXPECT_TRUE(state_->update.downloaded.get().has_value());
}

// Each confirmed request starts a new generation, and a time-out acts only on its own. Firing the
// first timer again must not undo the second request.
TEST_F(UpdateServiceTest, AnOlderTimeOutDoesNothingForANewerRequest) {
  make_ready();
  ASSERT_EQ(install_now(), 1);
  timers_[0]();                 // first request timed out
  ASSERT_EQ(install_now(), 1);  // asked again: a new generation
  ASSERT_EQ(timers_.size(), 2u);
  clear_events();
  timers_[0]();  // the old timer again (stale)
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(state_->update.preparing.load());
}

// An answer that no confirmed request is waiting for neither installs nor quits.
TEST_F(UpdateServiceTest, ReadyWithoutAConfirmedRequestDoesNothing) {
  make_ready();
  EXPECT_EQ(ready_now(), 1);
  EXPECT_TRUE(installed_.empty());
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(state_->update.downloaded.get().has_value());
}

// The install takes the request gate after the shared leases already held and before any that
// arrive later. It waits for running API requests to finish, and new ones wait until it is done.
TEST_F(UpdateServiceTest, InstallWaitsForRunningApiRequests) {
  make_ready();
  ASSERT_EQ(install_now(), 1);
  std::optional<quorv::runtime::RequestGate::Lease> running;
  gate_.acquire(quorv::runtime::RequestGate::Mode::Shared, nullptr,
                [&](std::optional<quorv::runtime::RequestGate::Lease> l) { running = std::move(l); });
  ASSERT_TRUE(running && running->held());

  std::atomic<int> answered{0};
  service_->ready_update([&] { ++answered; });
  // ready_update has returned, but the install only waits at the gate.
  EXPECT_EQ(gate_.waiting(), 1u);
  EXPECT_TRUE(installed_.empty());
  // A request that arrives now waits behind the barrier.
  std::optional<quorv::runtime::RequestGate::Lease> later;
  gate_.acquire(quorv::runtime::RequestGate::Mode::Shared, nullptr,
                [&](std::optional<quorv::runtime::RequestGate::Lease> l) { later = std::move(l); });
  EXPECT_FALSE(later.has_value());

  running->release();
  // Destroying the service waits for the install task, so its results can be read right after.
  service_.reset();  // joins the install task
  EXPECT_EQ(answered.load(), 1);
  ASSERT_EQ(installed_.size(), 1u);
  EXPECT_TRUE(later.has_value());
}

// The archive is checked again at install time: one byte appended after the download makes it
// fail. The archive is then dropped and the state becomes unavailable.
TEST_F(UpdateServiceTest, AnArchiveAlteredAfterDownloadIsNotInstalled) {
  make_ready();
  const auto archive = state_->update.downloaded.get()->archive;
  std::ofstream(archive, std::ios::app) << "x";
  ASSERT_EQ(install_now(), 1);
  ASSERT_EQ(ready_now(), 1);
  EXPECT_TRUE(installed_.empty());
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(service_->current_update_state(),
            json({{"status", "error"}, {"message", quorv::update::kUpdateUnavailable}}));
  EXPECT_FALSE(state_->update.downloaded.get().has_value());
}

}  // namespace

namespace {

// A download record from the previous start is not trusted: the new service has its archive
// removed on the disk lane, and drain waits for that to happen.
TEST_F(UpdateServiceTest, AnArchiveLeftByAnEarlierRunIsNotKept) {
  make_ready();
  const auto archive = state_->update.downloaded.get()->archive;
  ASSERT_TRUE(fs::exists(archive));
  make_state(Channel::Stable);  // the next start
  state_->disk->drain();
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(state_->update.downloaded.get().has_value());
  EXPECT_EQ(service_->current_update_state(), json({{"status", "idle"}}));
}

// The service is built on the GTK thread, so it leaves the removal to the disk lane; a check that
// gets there first clears the leftovers itself, and the lane's turn later takes nothing it stored.
TEST_F(UpdateServiceTest, LeftoversGoOffTheBuildingThreadAndNeverTakeAFreshDownload) {
  // The lane is blocked before the service is built, so the leftover archive is still there when
  // the check stores a fresh one. Once the lane runs, the fresh file must still exist with
  // archive_'s bytes.
  make_ready();
  const auto archive = state_->update.downloaded.get()->archive;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  before_service_ = [&] { state_->disk->post([released] { released.wait(); }); };  // the lane busy
  make_state(Channel::Stable);                                                     // the next start
  EXPECT_TRUE(fs::exists(archive));
  serve_good_release();
  service_->run_update_check();
  ASSERT_EQ(service_->current_update_state(), json({{"status", "ready"}, {"version", "1.3.0"}}));
  const auto fresh = state_->update.downloaded.get()->archive;
  release.set_value();
  state_->disk->drain();
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(file_text(fresh), archive_);
}

}  // namespace

namespace {

// Waits (without assuming how long) until the condition holds; false after a generous limit.
bool eventually(const std::function<bool()>& condition) {
  // Polls every 5 ms for up to 20 s.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// With a 20 ms interval and a feed naming the running version, each loop check is one feed fetch
// that ends idle. Three fetches show that the loop repeats.
TEST_F(UpdateServiceTest, TheLoopChecksAtOnceAndAgainAfterEachInterval) {
  check_interval_ = std::chrono::milliseconds(20);
  make_state(Channel::Stable);
  downloads_[std::string(kFeedBase) + "/stable.json"].body = json({{"version", "1.4.0"}}).dump();
  service_->start_loop();
  EXPECT_TRUE(eventually([this] {
    std::lock_guard lock(mutex_);
    return fetched_.size() >= 3;
  }));
  service_.reset();  // ends the loop: the destructor returns although the next check is due
  std::lock_guard lock(mutex_);
  // The loop only ever fetched the feed, because no check found an update.
  for (const auto& url : fetched_) EXPECT_EQ(url, std::string(kFeedBase) + "/stable.json");
}

TEST_F(UpdateServiceTest, TheMenuCheckRunsInTheBackground) {
  serve_good_release();
  // The call returns before the check ends, so the ready state is polled for.
  service_->check_in_background();
  EXPECT_TRUE(eventually([this] { return service_->current_update_state().value("status", "") == "ready"; }));
}

TEST_F(UpdateServiceTest, TheFirstLoopCheckWaitsForNothing) {
  // With the six-hour interval, the first check still happens at once, and the service ends
  // without waiting for the interval.
  serve_good_release();
  service_->start_loop();
  EXPECT_TRUE(eventually([this] { return service_->current_update_state().value("status", "") == "ready"; }));
  service_.reset();
}

}  // namespace

namespace {

// Holds a fake download (or file write) until the test lets it go.
struct Hold {
  // entered tells the test the hook has been reached; release lets the hook return. Both are
  // one-shot promises, so each Hold's hook may run only once.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<void()> hook() {
    return [this] {
      entered.set_value();
      released.wait();
    };
  }
};

// While a check runs, another request joins it: no new fetches are made, and its answer comes only
// when the running check ends. A request after a failed check starts a new check; one after ready
// does nothing, yet every request is answered once.
TEST_F(UpdateServiceTest, OneCheckAtATimeAndARequestMeanwhileJoinsIt) {
  const std::string feed = std::string(kFeedBase) + "/stable.json";
  struct Case {
    const char* name;
    std::string held;  // the address whose download the second request arrives during; empty: after the first
    bool first_fails;
    std::size_t feed_fetches, archive_fetches;
  };
  const std::vector<Case> cases = {
      {"second request while the feed is read", feed, false, 1, 1},
      {"second request while the archive downloads", kArchiveUrl, false, 1, 1},
      {"second request while a failing check runs", feed, true, 1, 0},
      {"second request after a failed check: a new check", "", true, 2, 0},
      {"second request after the update is ready: nothing", "", false, 1, 1},
  };
  for (const auto& c : cases) {
    make_state(Channel::Stable);
    downloads_.clear();
    fetched_.clear();
    serve_good_release();
    // Without a feed the first check fails.
    if (c.first_fails) downloads_.erase(feed);
    Hold hold;
    if (!c.held.empty()) downloads_[c.held].during = hold.hook();
    std::atomic<int> first_answers{0}, second_answers{0};
    // The first check runs on its own thread, so this thread can make the second request while the
    // first is held.
    std::thread first([&] { service_->run_update_check([&] { ++first_answers; }); });
    if (!c.held.empty()) {
      hold.entered.get_future().wait();
      service_->run_update_check([&] { ++second_answers; });
      // Joined: not answered before the running check ends.
      EXPECT_EQ(second_answers.load(), 0) << c.name;
      hold.release.set_value();
      first.join();
    } else {
      first.join();
      service_->run_update_check([&] { ++second_answers; });
    }
    EXPECT_EQ(first_answers.load(), 1) << c.name;
    EXPECT_EQ(second_answers.load(), 1) << c.name;
    // The fetch counts show whether the second request joined the first check or started one of
    // its own.
    EXPECT_EQ(std::count(fetched_.begin(), fetched_.end(), feed), static_cast<long>(c.feed_fetches)) << c.name;
    EXPECT_EQ(std::count(fetched_.begin(), fetched_.end(), kArchiveUrl), static_cast<long>(c.archive_fetches))
        << c.name;
    const std::string outcome = c.first_fails ? "error" : "ready";
    EXPECT_EQ(service_->current_update_state().value("status", ""), outcome) << c.name;
  }
}

// A channel change marks itself under way under the lock the install's claim takes: an install
// confirmed while the channel file is being written does not start.
TEST_F(UpdateServiceTest, AnInstallConfirmedDuringAChannelWriteDoesNotStart) {
  // The channel write is held through write_hook_. An install confirmed meanwhile must not set
  // preparing, even after 100 ms, and is refused once beta is selected: no prepare event and no
  // time-out.
  make_ready();
  Hold hold;
  write_hook_ = hold.hook();
  std::thread change([&] { EXPECT_TRUE(service_->set_update_channel("beta")); });
  hold.entered.get_future().wait();
  std::atomic<int> answered{0};
  std::thread install([&] { service_->install_update([&] { ++answered; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(state_->update.preparing.load());
  hold.release.set_value();
  change.join();
  install.join();
  EXPECT_EQ(answered.load(), 1);
  EXPECT_FALSE(state_->update.preparing.load());
  EXPECT_TRUE(timers_.empty());
  const auto names = event_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), quorv::update::kPrepareUpdateEvent), 0);
  EXPECT_EQ(service_->preferences_answer()["selected"], "beta");
}

// The channel file is written outside the preferences lock, which the GTK thread's commands take,
// so they answer while the write is under way; a failed write selects nothing and frees the install.
TEST_F(UpdateServiceTest, ThePreferencesAnswerWhileAChannelWriteIsUnderWay) {
  // preferences_answer must not wait for the held write. It reports stable until the write
  // succeeds, and a failed write leaves stable with no restart requirement, so the install
  // proceeds and sets preparing.
  struct Case {
    const char* name;
    bool write_fails;
    const char* selected_after;
  };
  for (const Case& c : {Case{"written", false, "beta"}, Case{"refused by the disk", true, "stable"}}) {
    make_state(Channel::Stable);
    make_ready();
    Hold hold;
    write_hook_ = hold.hook();
    const fs::path prefs = dir_ / "update-preferences.json";
    if (c.write_fails) {  // a directory is not replaced by a file
      fs::remove(prefs);
      fs::create_directory(prefs);
    }
    std::thread change([&] { EXPECT_EQ(service_->set_update_channel("beta").ok(), !c.write_fails) << c.name; });
    hold.entered.get_future().wait();
    // std::async runs the call on another thread, so a blocked answer shows up as a timeout after
    // 10 s.
    auto answered = std::async(std::launch::async, [&] { return service_->preferences_answer(); });
    const bool in_time = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    hold.release.set_value();
    change.join();
    // The hook is cleared before install_now, whose path might otherwise write through a Hold that
    // has already been used.
    write_hook_ = nullptr;
    ASSERT_TRUE(in_time) << c.name;
    EXPECT_EQ(answered.get()["selected"], "stable") << c.name;  // nothing selected before it is written
    EXPECT_EQ(service_->preferences_answer()["selected"], c.selected_after) << c.name;
    EXPECT_EQ(install_now(), 1) << c.name;
    EXPECT_EQ(state_->update.preparing.load(), c.write_fails) << c.name;
  }
}

// Built with an off reason: the loop publishes nothing, and an explicit check publishes the reason
// as an error without fetching anything.
TEST_F(UpdateServiceTest, ACopyThatCannotUpdateItselfSaysSoOnlyWhenAsked) {
  off_reason_ = quorv::update::kUpdatesOffReadOnly;
  make_state(Channel::Stable);
  serve_good_release();
  service_->start_loop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(published().empty()) << "the loop does not run";
  service_->run_update_check();
  EXPECT_EQ(published(), std::vector<json>({{{"status", "error"}, {"message", quorv::update::kUpdatesOffReadOnly}}}));
  EXPECT_TRUE(fetched_.empty());
}

TEST(UpdateOff, OnlyAWritableInstalledLayoutCanUpdateItself) {
  char tmpl[] = "/tmp/quorv-upd-off-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "versions/1.4.0");
  const fs::path program = root / "versions/1.4.0/quorvanel";
  // A program outside a versions/<version>/ layout counts as not installed.
  EXPECT_EQ(quorv::update::off_reason_for("/home/u/build/quorvanel"), quorv::update::kUpdatesOffNotInstalled);
  EXPECT_EQ(quorv::update::off_reason_for(program), std::nullopt);
  // Installed for everyone: seen by a user who cannot write there.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(root / "versions", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const bool as_root = geteuid() == 0;
  // The uid change or permission loss happens in a child process, so the test process keeps its
  // rights; the child reports the result through its exit code.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::error_code ec;
    if (as_root) {
      // Root could write anywhere, so the child drops to another uid before checking.
      if (setuid(65534) != 0) _exit(2);
    } else {
      fs::permissions(root, fs::perms::owner_write, fs::perm_options::remove, ec);
    }
    _exit(quorv::update::off_reason_for(program) == std::optional<std::string>(quorv::update::kUpdatesOffReadOnly) ? 0
                                                                                                                   : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Owner rights are restored so remove_all can empty the folder.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Quitting stops the runtime before the state goes: a download still under way ends with it.
TEST_F(UpdateServiceTest, StoppingTheRuntimeEndsADownloadUnderWay) {
  serve_good_release();
  // Like a trickling server: only the stop flag ends it.
  std::promise<void> downloading;
  // Signals once the archive download has reached the fake's stop-polling loop.
  downloads_[kArchiveUrl].during = [&] { downloading.set_value(); };
  stop_wait_ = true;
  service_->check_in_background();
  downloading.get_future().wait();
  // Stopping the runtime sets the stop flag, which ends the held download as a failure rather than
  // ready.
  runtime_.stop();
  EXPECT_NE(service_->current_update_state().value("status", ""), "ready");
  service_.reset();
}

// A stop that comes just as the loop, its check done, arms its next six-hour wait: the wait must
// not be armed, or the runtime's stop (the quit) waits it out.
TEST_F(UpdateServiceTest, AStopAsTheLoopArmsItsNextWaitEndsTheLoop) {
  // The hook blocks only the loop's worker thread, between its finished check and the arming of
  // the next wait. The caller of start_loop goes through it unheld.
  auto hold = std::make_shared<Hold>();
  queueing_hook_ = [hold, h = hold->hook(), test = std::this_thread::get_id()] {
    if (std::this_thread::get_id() != test) h();  // the loop's worker, not start_loop's caller
  };
  // Older than the service's own stop hook, so it lets the loop go after the service's shutdown.
  runtime_.add_stop_hook([hold] { hold->release.set_value(); });
  make_state(Channel::Stable);
  downloads_[std::string(kFeedBase) + "/stable.json"].body = json({{"version", "1.4.0"}}).dump();
  service_->start_loop();
  ASSERT_EQ(hold->entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(service_->current_update_state(), json({{"status", "idle"}}));
  // stop must return although the loop was about to arm its six-hour wait; only the first check's
  // feed fetch happened.
  runtime_.stop();
  EXPECT_EQ(fetched_.size(), 1U);
}

// A menu check requested as the runtime stops: nothing is queued on the stopped runtime, where it
// would never run and the service's end would wait for it.
TEST_F(UpdateServiceTest, AMenuCheckRequestedAsTheRuntimeStopsIsDropped) {
  // The menu request is held just before it would queue its check. The runtime stops meanwhile, so
  // the check must be dropped, and nothing is fetched or left queued for the service's end to wait
  // on.
  auto hold = std::make_shared<Hold>();
  queueing_hook_ = hold->hook();
  std::thread menu([this] { service_->check_in_background(); });
  hold->entered.get_future().wait();
  runtime_.stop();
  hold->release.set_value();
  menu.join();
  service_.reset();
  EXPECT_TRUE(fetched_.empty());
}

}  // namespace

namespace {

// The channel command writes on the state's disk lane, in order with the other state files.
TEST_F(UpdateServiceTest, TheChannelCommandWritesOnTheDiskLaneInOrder) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Stands for an earlier state write still holding the disk lane.
  state_->disk->post([released] { released.wait(); });  // an earlier write still under way
  std::atomic<bool> on_lane{false};
  // Records whether the channel write runs on the lane itself.
  write_hook_ = [&] { on_lane = state_->disk->running_here(); };
  std::promise<Result<json>> answer;
  service_->set_update_channel("beta", [&](Result<json> a) { answer.set_value(std::move(a)); });
  auto future = answer.get_future();
  // Still no answer after 100 ms: the channel write is queued behind the blocked lane task.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  const auto got = future.get();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["selected"], "beta");
  EXPECT_TRUE(on_lane.load());
  // Once the lane is free, the write runs on it and the file holds the beta channel.
  EXPECT_EQ(file_text(dir_ / "update-preferences.json"), R"({"channel":"beta"})");
}

}  // namespace
