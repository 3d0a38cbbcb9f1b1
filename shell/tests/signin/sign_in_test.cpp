#include "signin/sign_in.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "runtime/runtime.hpp"

namespace quorv::signin {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOrigin = "https://api.quorvanel.test";
const std::string kId = "abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";  // 43 characters
const std::string kLoginUrl = kOrigin + "/auth/desktop/login?id=" + kId;

// The application state's two sign-in slots.
struct State {
  CancelSlot login_cancel;
  PendingSlot pending_auth;
};

// One scripted reply; `hang` answers only when the request is cancelled.
struct Scripted {
  long status = 200;
  std::string body;
  bool network_failure = false;
  bool hang = false;
};

// Everything the sign-in did to the world, and what the world answers.
struct World {
  std::mutex mutex;
  std::map<std::string, std::deque<Scripted>> replies;
  std::vector<std::pair<std::string, std::string>> requests;  // path, body
  std::vector<std::string> events;
  std::vector<std::string> opened;
  std::vector<std::chrono::steady_clock::duration> pauses;
  std::vector<std::string> adopted;
  int shown = 0;
  Result<void> browser = {};
  Adoption adoption = Adoption::Done;
  // What the state looked like when "idle" went out.
  std::optional<bool> new_sign_in_refused_at_idle;
  std::optional<bool> link_slot_empty_at_idle;

  void reset() {
    std::lock_guard lock(mutex);
    replies.clear();
    requests.clear();
    events.clear();
    opened.clear();
    pauses.clear();
    adopted.clear();
    shown = 0;
    browser = {};
    adoption = Adoption::Done;
    new_sign_in_refused_at_idle.reset();
    link_slot_empty_at_idle.reset();
  }
  void script(const std::string& path, std::vector<Scripted> list) {
    std::lock_guard lock(mutex);
    replies[path] = {list.begin(), list.end()};
  }
  std::vector<std::string> events_now() {
    std::lock_guard lock(mutex);
    return events;
  }
};

class FakeSession : public SignInSession {
 public:
  explicit FakeSession(World& world) : world_(world) {}
  asio::awaitable<Result<transport::ApiReply>> post(std::string path, std::string body,
                                                    runtime::CancelSignal cancel) override {
    Scripted reply;
    {
      std::lock_guard lock(world_.mutex);
      world_.requests.emplace_back(path, body);
      auto& queue = world_.replies[path];
      if (queue.empty()) {
        reply.hang = true;
      } else {
        reply = queue.front();
        if (queue.size() > 1) queue.pop_front();
      }
    }
    if (reply.hang) {
      co_await runtime::pause(1h, cancel);
      co_return fail("Request cancelled");
    }
    if (reply.network_failure) co_return fail("Network request failed");
    co_return transport::ApiReply{reply.status, std::nullopt, reply.body};
  }
  std::string jar_json() const override { return R"([{"raw_cookie":"sid=fresh"}])"; }

 private:
  World& world_;
};

class SignInTest : public ::testing::Test {
 protected:
  SignInPorts ports() {
    SignInPorts p;
    p.origin = kOrigin;
    p.open_session = [this] { return std::make_unique<FakeSession>(world_); };
    p.open_browser = [this](std::string address, runtime::CancelSignal) -> asio::awaitable<Result<void>> {
      std::lock_guard lock(world_.mutex);
      world_.opened.push_back(address);
      co_return world_.browser;
    };
    p.adopt = [this](std::string jar, runtime::CancelSignal) -> asio::awaitable<Adoption> {
      std::lock_guard lock(world_.mutex);
      world_.adopted.push_back(jar);
      co_return world_.adoption;
    };
    p.emit_login_state = [this](std::string_view status) {
      std::lock_guard lock(world_.mutex);
      world_.events.emplace_back(status);
      if (status == "idle") {
        world_.new_sign_in_refused_at_idle = state_.login_cancel.get().has_value();
        world_.link_slot_empty_at_idle = !state_.pending_auth.get().has_value();
      }
    };
    p.show_main_window = [this] {
      std::lock_guard lock(world_.mutex);
      ++world_.shown;
    };
    p.pause = [this](std::chrono::steady_clock::duration d, runtime::CancelSignal) -> asio::awaitable<bool> {
      std::lock_guard lock(world_.mutex);
      world_.pauses.push_back(d);
      co_return true;
    };
    p.timeout = timeout_;
    return p;
  }

  std::future<Result<void>> login() {
    return asio::co_spawn(asio::make_strand(runtime_.executor()),
                          run_sign_in(slots_of(state_.login_cancel, state_.pending_auth), ports()), asio::use_future);
  }

  // Polls until `done` holds, under the world's lock; the limit leaves room for a busy machine.
  template <class Done>
  bool wait_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(world_.mutex);
        if (done()) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // "waiting" goes out just before the browser is asked to open, so seeing it alone does not mean
  // the browser was asked yet.
  void wait_for_browser() {
    ASSERT_TRUE(wait_until([this] {
      return !world_.events.empty() && world_.events.back() == "waiting" && !world_.opened.empty();
    })) << "the sign-in never opened the browser";
  }

  void link(const std::string& address) { deliver_sign_in_links(state_.pending_auth, json::array({address}).dump()); }

  static std::string link_for(const std::string& id, const std::string& code = "the-code") {
    return "quorvanel-desktop://auth?id=" + id + "&code=" + code;
  }

  void start_normally() { world_.script(kStartPath, {{200, json{{"id", kId}, {"loginURL", kLoginUrl}}.dump()}}); }

  World world_;
  State state_;
  std::chrono::steady_clock::duration timeout_ = kSignInTimeout;
  runtime::Runtime runtime_{2};
};

TEST_F(SignInTest, StartRepliesThatFailTheChecksEndBeforeTheBrowser) {
  struct Case {
    const char* name;
    Scripted reply;
    const char* text;
  };
  const std::string id42 = kId.substr(1);
  const std::vector<Case> cases = {
      {"other host",
       {200, json{{"id", kId}, {"loginURL", "https://evil.test/auth/desktop/login?id=" + kId}}.dump()},
       kInvalidResponse},
      {"pairs in another order",
       {200, json{{"id", kId}, {"loginURL", kOrigin + "/auth/desktop/login?chooser=1&id=" + kId}}.dump()},
       kInvalidResponse},
      {"explicit :443",
       {200, json{{"id", kId}, {"loginURL", "https://api.quorvanel.test:443/auth/desktop/login?id=" + kId}}.dump()},
       kInvalidResponse},
      {"42-character id",
       {200, json{{"id", id42}, {"loginURL", kOrigin + "/auth/desktop/login?id=" + id42}}.dump()},
       kInvalidResponse},
      {"other path",
       {200, json{{"id", kId}, {"loginURL", kOrigin + "/auth/desktop/login/?id=" + kId}}.dump()},
       kInvalidResponse},
      {"fragment", {200, json{{"id", kId}, {"loginURL", kLoginUrl + "#x"}}.dump()}, kInvalidResponse},
      {"not JSON", {200, "<html>"}, kInvalidResponse},
      {"JSON but not an object", {200, json::array({kId, kLoginUrl}).dump()}, kInvalidResponse},
      {"no loginURL", {200, json{{"id", kId}}.dump()}, kInvalidResponse},
      {"id not a text", {200, json{{"id", 7}, {"loginURL", kLoginUrl}}.dump()}, kInvalidResponse},
      {"status 201", {201, json{{"id", kId}, {"loginURL", kLoginUrl}}.dump()}, kCouldNotStart},
      {"status 500", {500, "{}"}, kCouldNotStart},
      {"network failure", {0, "", true}, "Network request failed"},
  };
  for (const auto& c : cases) {
    world_.reset();
    world_.script(kStartPath, {c.reply});
    auto outcome = login().get();
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error(), c.text) << c.name;
    EXPECT_EQ(world_.events, std::vector<std::string>{"idle"}) << c.name;
    EXPECT_TRUE(world_.opened.empty()) << c.name;
    EXPECT_FALSE(state_.login_cancel.get().has_value()) << c.name;
  }
}

TEST_F(SignInTest, TheStartRequestCarriesTheChallengeAndTheChooserPairIsAccepted) {
  const std::string with_chooser = kLoginUrl + "&chooser=1";
  world_.script(kStartPath, {{200, json{{"id", kId}, {"loginURL", with_chooser}}.dump()}});
  auto running = login();
  wait_for_browser();
  EXPECT_EQ(world_.opened, std::vector<std::string>{with_chooser});
  cancel_sign_in(state_.login_cancel);
  EXPECT_EQ(running.get().error(), kCancelledOrTimedOut);

  const auto start = json::parse(world_.requests.at(0).second);
  EXPECT_EQ(world_.requests.at(0).second.substr(0, 30), R"({"callback":true,"challenge":")");
  EXPECT_EQ(start["chooser"], true);
  EXPECT_EQ(start["challenge"].get<std::string>().size(), 43u);
}

TEST_F(SignInTest, TheExchangeRetriesWhileTheServiceAsks) {
  struct Case {
    const char* name;
    std::vector<Scripted> replies;
    std::optional<std::string> text;  // nothing: success
    std::size_t pauses;
  };
  const std::vector<Case> cases = {
      {"429, 429, 204", {{429, ""}, {429, ""}, {204, ""}}, std::nullopt, 2},
      {"204 at once", {{204, ""}}, std::nullopt, 0},
      {"400", {{400, "{}"}}, kExpiredOrFailed, 0},
      {"202", {{202, ""}}, kExpiredOrFailed, 0},
      {"429 then 400", {{429, ""}, {400, ""}}, kExpiredOrFailed, 1},
      {"network failure", {{0, "", true}}, "Network request failed", 0},
  };
  for (const auto& c : cases) {
    world_.reset();
    start_normally();
    world_.script(kExchangePath, c.replies);
    auto running = login();
    wait_for_browser();
    link(link_for(kId, "one-time%2Bcode"));
    auto outcome = running.get();
    if (c.text) {
      ASSERT_FALSE(outcome.ok()) << c.name;
      EXPECT_EQ(outcome.error(), *c.text) << c.name;
      EXPECT_TRUE(world_.adopted.empty()) << c.name;
      EXPECT_EQ(world_.shown, 0) << c.name;
    } else {
      EXPECT_TRUE(outcome.ok()) << c.name << ": " << outcome.error();
      EXPECT_EQ(world_.adopted, std::vector<std::string>{R"([{"raw_cookie":"sid=fresh"}])"}) << c.name;
      EXPECT_EQ(world_.shown, 1) << c.name;
    }
    EXPECT_EQ(world_.pauses, std::vector<std::chrono::steady_clock::duration>(c.pauses, 2s)) << c.name;
    EXPECT_EQ(world_.events, (std::vector<std::string>{"waiting", "idle"})) << c.name;

    // Every exchange attempt sends the same body: the link's code, the id, and the verifier whose
    // challenge went out with the start.
    const auto challenge = json::parse(world_.requests.at(0).second)["challenge"].get<std::string>();
    ASSERT_GE(world_.requests.size(), 2u) << c.name;
    const std::string body = world_.requests.at(1).second;
    for (std::size_t i = 1; i < world_.requests.size(); ++i) EXPECT_EQ(world_.requests[i].second, body) << c.name;
    const auto exchange = json::parse(body);
    EXPECT_EQ(body.substr(0, 9), R"({"code":")") << c.name;
    EXPECT_EQ(exchange["code"], "one-time+code") << c.name;
    EXPECT_EQ(exchange["id"], kId) << c.name;
    EXPECT_EQ(s256_challenge(exchange["verifier"].get<std::string>()), challenge) << c.name;
  }
}

TEST_F(SignInTest, OnlyTheWaitingSignInsOwnLinkIsTaken) {
  start_normally();
  world_.script(kExchangePath, {{204, ""}});
  auto running = login();
  wait_for_browser();
  const std::string other_id(43, 'x');
  for (const auto& ignored : {
           link_for(other_id),
           "quorvanel-desktop://other?id=" + kId + "&code=c",
           "quorvanel-desktop://AUTH?id=" + kId + "&code=c",
           "https://auth?id=" + kId + "&code=c",
           "quorvanel-desktop://auth?id=" + kId,
           std::string("quorvanel-desktop://auth?code=c"),
           "quorvanel-desktop://auth?id=" + kId + "x&code=c",
           link_for(kId, std::string(kMaxCodeBytes + 1, 'c')),
           std::string("not a link"),
       }) {
    link(ignored);
    EXPECT_TRUE(state_.pending_auth.get().has_value()) << ignored;
  }
  // Not an array of texts: nothing at all.
  deliver_sign_in_links(state_.pending_auth, json{{"url", link_for(kId)}}.dump());
  deliver_sign_in_links(state_.pending_auth, "not json");
  ASSERT_TRUE(state_.pending_auth.get().has_value());
  {
    std::lock_guard lock(world_.mutex);
    EXPECT_EQ(world_.requests.size(), 1u);  // still no exchange
  }

  // The first matching pair of each name counts; a second link for the same sign-in finds the
  // slot empty.
  deliver_sign_in_links(
      state_.pending_auth,
      json::array({"quorvanel-desktop://auth/any/path?code=first&id=" + kId + "&code=second", link_for(kId, "late")})
          .dump());
  EXPECT_TRUE(running.get().ok());
  EXPECT_EQ(json::parse(world_.requests.at(1).second)["code"], "first");
  EXPECT_EQ(world_.requests.size(), 2u);
}

TEST_F(SignInTest, ASecondSignInIsRefusedAndTheFirstGoesOn) {
  start_normally();
  world_.script(kExchangePath, {{204, ""}});
  auto first = login();
  wait_for_browser();
  auto second = login().get();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kInProgress);
  EXPECT_EQ(world_.events_now(), std::vector<std::string>{"waiting"});
  link(link_for(kId));
  EXPECT_TRUE(first.get().ok());
}

TEST_F(SignInTest, CancelAndTheDeadlineEndTheSignInWithOneIdle) {
  struct Case {
    const char* name;
    bool by_deadline;
  };
  for (const auto& c : {Case{"cancel_login", false}, Case{"deadline", true}}) {
    world_.reset();
    timeout_ = c.by_deadline ? 150ms : kSignInTimeout;
    start_normally();
    auto running = login();
    wait_for_browser();
    if (!c.by_deadline) cancel_sign_in(state_.login_cancel);
    auto outcome = running.get();
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error(), kCancelledOrTimedOut) << c.name;
    EXPECT_EQ(world_.events, (std::vector<std::string>{"waiting", "idle"})) << c.name;
    EXPECT_FALSE(state_.pending_auth.get().has_value()) << c.name;
    // A link arriving now changes nothing.
    link(link_for(kId));
    EXPECT_EQ(world_.requests.size(), 1u) << c.name;
  }
  // With no sign-in running, cancel does nothing.
  cancel_sign_in(state_.login_cancel);
  EXPECT_FALSE(state_.login_cancel.get().has_value());
}

// Quitting while a sign-in waits for its link: the runtime's stop ends it at once instead of
// waiting out its deadline, and no sign-in starts after it.
TEST_F(SignInTest, TheRuntimesStopEndsAWaitingSignInAndStartsNoOther) {
  runtime_.add_stop_hook([this] { end_sign_ins(state_.login_cancel); });
  start_normally();
  auto running = login();
  wait_for_browser();
  runtime_.stop();
  ASSERT_EQ(running.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(running.get().error(), kCancelledOrTimedOut);
  EXPECT_EQ(world_.events, (std::vector<std::string>{"waiting", "idle"}));
  EXPECT_FALSE(slots_of(state_.login_cancel, state_.pending_auth).claim().has_value());
}

TEST_F(SignInTest, ACancelWhileTheStartRequestRunsEndsItAsCancelled) {
  world_.script(kStartPath, {{0, "", false, true}});
  auto running = login();
  ASSERT_TRUE(wait_until([this] { return !world_.requests.empty(); }));
  cancel_sign_in(state_.login_cancel);
  EXPECT_EQ(running.get().error(), kCancelledOrTimedOut);
  EXPECT_EQ(world_.events, std::vector<std::string>{"idle"});
}

TEST_F(SignInTest, TheEndClearsTheLinkAndSaysIdleBeforeANewSignInMayStart) {
  start_normally();
  auto running = login();
  wait_for_browser();
  cancel_sign_in(state_.login_cancel);
  ASSERT_FALSE(running.get().ok());
  // Were the cancel slot emptied first, a sign-in started in between would have its link wiped
  // and its "waiting" followed by this "idle".
  EXPECT_EQ(world_.new_sign_in_refused_at_idle, true);
  EXPECT_EQ(world_.link_slot_empty_at_idle, true);
  EXPECT_FALSE(state_.login_cancel.get().has_value());
}

TEST_F(SignInTest, OtherEndsOfTheWait) {
  // The browser could not be opened: "waiting", then "idle".
  start_normally();
  world_.browser = fail("Could not open the browser");
  EXPECT_EQ(login().get().error(), "Could not open the browser");
  EXPECT_EQ(world_.events, (std::vector<std::string>{"waiting", "idle"}));
  EXPECT_FALSE(state_.pending_auth.get().has_value());

  // The link slot was emptied without a code (its sender dropped).
  world_.reset();
  start_normally();
  auto running = login();
  wait_for_browser();
  state_.pending_auth.with([](auto& slot) { slot.reset(); });
  EXPECT_EQ(running.get().error(), kLinkChannelClosed);

  // A cancel that wins the race for the gate leaves the session alone and the window where it is.
  world_.reset();
  start_normally();
  world_.script(kExchangePath, {{204, ""}});
  world_.adoption = Adoption::Cancelled;
  running = login();
  wait_for_browser();
  link(link_for(kId));
  EXPECT_EQ(running.get().error(), kCancelledOrTimedOut);
  EXPECT_EQ(world_.shown, 0);
}

TEST(Pkce, VerifierAndChallengeFollowS256) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const auto a = make_pkce();
  const auto b = make_pkce();
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge, s256_challenge(a.verifier));
}

TEST(StartReply, AnIdOfOtherScriptsIsExpectedFormEncoded) {
  const std::string id = "\xC3\xA9" + std::string(42, 'a');  // é and 42 letters: 43 characters
  const std::string url = kOrigin + "/auth/desktop/login?id=%C3%A9" + std::string(42, 'a');
  auto reply = check_start_reply(kOrigin, json{{"id", id}, {"loginURL", url}}.dump());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->login_url, url);
  EXPECT_FALSE(
      check_start_reply(kOrigin, json{{"id", id}, {"loginURL", kOrigin + "/auth/desktop/login?id=" + id}}.dump()).ok());
}

}  // namespace
}  // namespace quorv::signin
