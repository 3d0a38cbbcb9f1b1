/*
 * Runs proxy_request and proxy_cancel against a local TLS RecordingServer that answers according
 * to JSON rules set per test. One test CA is shared by the whole suite, while SetUp builds a fresh
 * server and an HTTP client that trusts the CA's file. Each request runs as a detached coroutine
 * on the runtime and hands its outcome to a future, so the test thread can block on one with call
 * or keep many running with start. State supplies the in-flight map and the sign-in cancel signal
 * that the proxy reads and writes, and helpers read the map's size and poll the server's arrival
 * count. The tests cover the order of refusals, the shape of replies, the cap on concurrent
 * requests, duplicate ids, cancellation and sign-out.
 */
#include "transport/api_proxy.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <algorithm>
#include <asio/detached.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "runtime/runtime.hpp"
#include "transport/api_rules.hpp"
#include "support/transport/recording_server.hpp"
#include "support/wait_limit.hpp"

namespace quorv::transport {
namespace {

using nlohmann::json;
using test::RecordingServer;

// The fields of the application state the bodies use.
struct State {
  std::shared_ptr<Transport> transport;
  // Maps the ids of running requests to their cancel signals. proxy_cancel finds requests here, a
  // second request with an id already present is refused, and the tests read the size to check
  // that every request removed its entry.
  Guarded<InFlightMap> in_flight;
  // Empty unless a case sets it. cancel_sign_in cancels whatever it holds, and the sign-out cases
  // check that it was cancelled.
  Guarded<std::optional<runtime::CancelSignal>> login_cancel;
};

class ApiProxyTest : public ::testing::Test {
 protected:
  // One CA per suite, so its files are made once; each test's server takes it, and the client
  // trusts its ca_file.
  static void SetUpTestSuite() { ca_ = std::make_unique<test::TestCa>(); }
  static void TearDownTestSuite() { ca_.reset(); }

  void SetUp() override {
    // A new server per test, so rules and recorded requests never carry over from an earlier test.
    server_ = std::make_unique<RecordingServer>(*ca_);
    TransportConfig config{server_->origin(), HttpOptions{}};
    config.http.ca_file = ca_->ca_file();
    // The proxy's checks are under test here, not the client's network limits. Under the sanitizers
    // a TLS connection costs the client's one thread a tenth of a second, so on a busy machine 32
    // opened at once outlast the connect time-out, and held replies outlast the no-progress window.
    config.http.connect_timeout = quorv::testing::kWaitLimit;
    config.http.low_speed_time = quorv::testing::kWaitLimit;
    state_.transport = build_http_client(config, nullptr, false);
  }

  // Spawns proxy_request on the runtime and returns a future for its outcome. The lambda captures
  // every argument by value because the detached coroutine keeps running after this call returns.
  // A success is wrapped as json, so tests can compare replies as documents.
  std::future<Result<json>> start(std::string id, std::string path, std::string method = "GET",
                                  std::optional<std::string> body = std::nullopt) {
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        runtime_.executor(),
        [this, promise, id, path, method, body]() -> asio::awaitable<void> {
          auto r = co_await proxy_request(
              state_.transport, state_.in_flight, [this] { cancel_sign_in(); }, id, path, method, body);
          promise->set_value(r ? Result<json>(json(*r)) : Result<json>(fail(r.error())));
        },
        asio::detached);
    return future;
  }
  Result<json> call(std::string id, std::string path, std::string method = "GET",
                    std::optional<std::string> body = std::nullopt) {
    // Blocks the test thread until the coroutine has set the promise, either with a reply or with
    // an error.
    return start(std::move(id), std::move(path), std::move(method), std::move(body)).get();
  }
  void cancel_sign_in() {
    if (auto c = state_.login_cancel.get()) c->cancel();
  }
  size_t in_flight() {
    // Reads the size under the map's guard, because the proxy's coroutines change the map on the
    // runtime's threads.
    return state_.in_flight.with([](InFlightMap& m) { return m.size(); });
  }
  // Waits until the server has seen n requests.
  bool wait_for_requests(size_t n) {
    // Polls every 10 ms until kWaitLimit runs out, then checks once more, so an arrival right at
    // the limit still counts.
    const auto limit = std::chrono::steady_clock::now() + quorv::testing::kWaitLimit;
    while (std::chrono::steady_clock::now() < limit) {
      if (server_->arrivals() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server_->arrivals() >= n;
  }

  static std::unique_ptr<test::TestCa> ca_;
  runtime::Runtime runtime_{4};
  std::unique_ptr<RecordingServer> server_;
  State state_;
};

std::unique_ptr<test::TestCa> ApiProxyTest::ca_;

// A valid id for the cases where only the path, route or body is under test.
const std::string kId = "3b241101-e2bb-4255-8caf-4136c566a962";

struct RefusalCase {
  const char* name;
  std::string id;
  std::string path;
  std::string method;
  std::optional<std::string> body;
  // The exact message the proxy must return for this case.
  std::string error;
};

TEST_F(ApiProxyTest, RefusesBeforeSendingAnything) {
  // kMaxRequestBody - 1 letters plus two quotes is a JSON string one byte over the limit: with a
  // limit L, the length is L - 1 + 2 = L + 1.
  const std::string big = "\"" + std::string(kMaxRequestBody - 1, 'x') + "\"";
  const std::vector<RefusalCase> cases = {
      {"empty id", "", "/api/workspace", "GET", std::nullopt, "Invalid desktop request"},
      {"65-character id", std::string(65, 'a'), "/api/workspace", "GET", std::nullopt, "Invalid desktop request"},
      {"id with a slash", "a/b", "/api/workspace", "GET", std::nullopt, "Invalid desktop request"},
      {"id with a line break", "abc\n", "/api/workspace", "GET", std::nullopt, "Invalid desktop request"},
      {"id checked before the path", "a b", "api", "GET", std::nullopt, "Invalid desktop request"},
      {"relative path", kId, "api/workspace", "GET", std::nullopt, "Invalid API path"},
      {"dot segment", kId, "/api/./workspace", "GET", std::nullopt, "Invalid API path"},
      {"encoded dot segment", kId, "/api/%2e%2e/workspace", "GET", std::nullopt, "Invalid API path"},
      {"network path", kId, "//h/api/workspace", "GET", std::nullopt, "Invalid API path"},
      {"fragment", kId, "/api/workspace#x", "GET", std::nullopt, "Invalid API path"},
      {"token parameter", kId, "/api/workspace?token=1", "GET", std::nullopt, "Invalid API path"},
      {"escaped token parameter", kId, "/api/workspace?%74oken=1", "GET", std::nullopt, "Invalid API path"},
      {"path checked before the route", kId, "/nope/../x", "get", std::nullopt, "Invalid API path"},
      {"trailing slash", kId, "/api/workspace/", "GET", std::nullopt, "API route not permitted"},
      {"lower-case method", kId, "/api/workspace", "get", std::nullopt, "API route not permitted"},
      {"web-only route", kId, "/auth/mcp/connections", "GET", std::nullopt, "API route not permitted"},
      {"route checked before the body", kId, "/api/nope", "GET", "{}", "API route not permitted"},
      {"body on GET", kId, "/api/workspace", "GET", "{}", "Invalid API body"},
      {"body over 4 MiB", kId, "/api/workspace/actions", "POST", big, "Invalid API body"},
      {"body that is not JSON", kId, "/api/workspace/actions", "POST", "", "Invalid API body"},
  };
  for (const auto& c : cases) {
    const auto r = call(c.id, c.path, c.method, c.body);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // Checked after every case has run: no refusal reached the server, and none left an entry in the
  // map.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ApiProxyTest, AnswersStatusBodyAndRetryAfterInThatOrder) {
  // Rules match on path, so the query on the first call still selects the 429 rule.
  server_->set_rules(json::array({
      {{"path", "/api/workspace/changes"}, {"status", 429}, {"headers", {{"Retry-After", "30"}}}},
      {{"path", "/api/workspace/actions"}, {"status", 200}, {"body", "{\"revision\":2}"}},
      {{"path", "/api/workspace"}, {"status", 204}},
  }));
  const auto limited = call(kId, "/api/workspace/changes?cursor=abc");
  ASSERT_TRUE(limited.ok()) << limited.error();
  // json equality ignores key order; the dump of desktop_reply at the end is what fixes the order
  // status, body, retryAfter.
  EXPECT_EQ(*limited, json({{"status", 429}, {"body", "{}"}, {"retryAfter", "30"}}));
  // kMaxRequestBody - 2 spaces plus "{}" is exactly L bytes and valid JSON, so the largest body
  // allowed must pass.
  const auto posted = call(kId, "/api/workspace/actions", "POST", std::string(kMaxRequestBody - 2, ' ') + "{}");
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(*posted, json({{"status", 200}, {"body", "{\"revision\":2}"}}));
  // Only the lower-case name token is refused. Token passes, and the server sees the target
  // exactly as it was sent.
  const auto unchanged = call(kId, "/api/workspace?Token=1");
  ASSERT_TRUE(unchanged.ok()) << unchanged.error();
  EXPECT_EQ(*unchanged, json({{"status", 204}, {"body", ""}}));
  EXPECT_EQ(server_->requests().back()["target"], "/api/workspace?Token=1");
  EXPECT_EQ(desktop_reply(ApiReply{429, "30", "{}"}).dump(), R"({"status":429,"body":"{}","retryAfter":"30"})");
}

TEST_F(ApiProxyTest, ThirtyTwoRequestsRunSideBySideAndTheNextIsRefused) {
  // The 32 are held at the server until the refusal has been seen, however slow the machine.
  const auto hold = std::filesystem::temp_directory_path() / ("quorv-hold-" + std::to_string(::getpid()));
  std::ofstream(hold).flush();
  // /api/labels has no extra rule, so it is answered as soon as it arrives.
  server_->set_rules(json::array({{{"path", "/api/todos"}, {"holdWhile", hold.string()}}, {{"path", "/api/labels"}}}));
  std::vector<std::future<Result<json>>> running;
  running.reserve(kMaxInFlightRequests);
  // Distinct ids, so only the cap on running requests can refuse the next one.
  for (size_t i = 0; i < kMaxInFlightRequests; ++i) running.push_back(start("req-" + std::to_string(i), "/api/todos"));
  // A request that has ended while all should be held would keep the count short for the whole
  // limit: stop waiting at once and say why it ended.
  const auto limit = std::chrono::steady_clock::now() + quorv::testing::kWaitLimit;
  const auto ended = [&running] {
    // A zero wait that returns ready means that request has already ended.
    return std::ranges::any_of(
        running, [](const auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  };
  // Stops waiting once all have arrived, any request has ended, or the limit has passed.
  while (server_->arrivals() < kMaxInFlightRequests && !ended() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (server_->arrivals() < kMaxInFlightRequests) {
    const auto arrived = server_->arrivals();
    // Every request ends before the test does, so none outlives the proxy it runs on.
    std::filesystem::remove(hold);
    std::string answers;
    for (auto& f : running) {
      const auto r = f.get();
      answers += " " + (r.ok() ? r->dump() : r.error()) + ";";
    }
    FAIL() << "only " << arrived << " of the 32 requests reached the server; they ended with:" << answers;
  }
  // The 33rd request, sent while the 32 are held, must be refused by the count.
  const auto refused = call("req-33", "/api/labels");
  // Released only after the refusal, so the 32 were certainly still running when it was checked.
  std::filesystem::remove(hold);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Too many requests");
  long long first_end = std::numeric_limits<long long>::max();
  for (auto& f : running) {
    const auto r = f.get();
    ASSERT_TRUE(r.ok()) << r.error();
  }
  const auto reqs = server_->requests();
  long long last_arrival = 0;
  // arrived and ended are the server's timestamps for each request. If every arrival comes before
  // the earliest end, all 32 were open at once.
  for (const auto& r : reqs) {
    last_arrival = std::max(last_arrival, r["arrived"].get<long long>());
    first_end = std::min(first_end, r["ended"].get<long long>());
  }
  EXPECT_LT(last_arrival, first_end) << "all 32 were at the server at the same time";
  EXPECT_EQ(in_flight(), 0u);
  // With the slots free again, the id that was refused is accepted.
  EXPECT_TRUE(call("req-33", "/api/labels").ok());
}

TEST_F(ApiProxyTest, ADuplicateIdentifierIsRefusedWhileTheFirstCompletes) {
  // The 500 ms delay keeps the first request running while the second is tried.
  server_->set_rules(json::array({{{"path", "/api/todos"}, {"delayMs", 500}, {"body", "[1]"}}}));
  auto first = start(kId, "/api/todos");
  // Waits until the first has reached the server, so the second is sent while the first is
  // running.
  ASSERT_TRUE(wait_for_requests(1));
  const auto second = call(kId, "/api/todos");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Too many requests");
  const auto done = first.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["body"], "[1]");
  EXPECT_TRUE(call(kId, "/api/todos").ok()) << "the id may be used again once it ended";
}

TEST_F(ApiProxyTest, CancelEndsTheNamedRequestAndReleasesTheGate) {
  server_->set_rules(json::array({{{"path", "/api/todos"}, {"hang", true}}}));
  auto hanging = start(kId, "/api/todos");
  ASSERT_TRUE(wait_for_requests(1));
  // An unknown id is ignored: the hanging request neither ends nor leaves the map. The 200 ms wait
  // only shows that it did not end soon.
  proxy_cancel(state_.in_flight, "unknown-id");
  EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(in_flight(), 1u);
  proxy_cancel(state_.in_flight, kId);
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  const auto r = hanging.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Request cancelled");
  EXPECT_EQ(in_flight(), 0u);
  // The cancelled request no longer holds the gate in shared mode. Otherwise the /auth/session
  // call below, which takes the gate exclusively, could not run.
  EXPECT_EQ(state_.transport->request_gate().shared_holders(), 0);
  // No rules, so the /auth/session call is answered instead of hanging.
  server_->set_rules(json::array());
  EXPECT_TRUE(call("after", "/auth/session").ok()) << "an exclusive request is not held back";
}

TEST_F(ApiProxyTest, CancellingAWaitingRequestTakesItOutOfTheGateQueue) {
  server_->set_rules(json::array({{{"path", "/auth/session"}, {"hang", true}}, {{"path", "/api/todos"}}}));
  runtime::CancelSignal hold;
  auto auth = start("auth", "/auth/session");
  ASSERT_TRUE(wait_for_requests(1));
  auto waiting = start(kId, "/api/todos");
  // Polls for up to 200 × 5 ms until the second request is in the gate's queue.
  for (int i = 0; i < 200 && state_.transport->request_gate().waiting() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(state_.transport->request_gate().waiting(), 1u);
  // Cancelled while still queued, before it could be sent.
  proxy_cancel(state_.in_flight, kId);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(waiting.get().error(), "Request cancelled");
  // Counted as read: the server notes a request's arrival before the log line it writes after it.
  EXPECT_EQ(server_->arrivals(), 1u) << "the cancelled request was never sent";
  // Ends the hanging request, so it does not outlive the test.
  proxy_cancel(state_.in_flight, "auth");
  EXPECT_EQ(auth.get().error(), "Request cancelled");
}

// A POST to the exact path /auth/logout cancels a sign-in in progress, even when the request
// itself is refused as a duplicate. The same path with a query does not cancel it.
TEST_F(ApiProxyTest, SignOutCancelsARunningSignInEvenWhenRefused) {
  // The 300 ms delay keeps each sign-out running long enough for the check to follow it.
  server_->set_rules(json::array({{{"path", "/auth/logout"}, {"delayMs", 300}, {"status", 204}}}));
  struct Case {
    const char* name;
    std::string path;
    bool duplicate;
    bool cancels;
  };
  const std::vector<Case> cases = {
      {"sign-out", "/auth/logout", false, true},
      {"sign-out refused as a duplicate", "/auth/logout", true, true},
      {"sign-out path with a query", "/auth/logout?all=1", false, false},
  };
  for (const auto& c : cases) {
    // A fresh signal for each case, so one case's cancellation never leaks into the next.
    runtime::CancelSignal sign_in;
    state_.login_cancel.set(sign_in);
    std::optional<std::future<Result<json>>> blocker;
    if (c.duplicate) {
      // Puts "dup" in the map by hand, so the call is refused as a duplicate.
      state_.in_flight.with([](InFlightMap& m) { m.emplace("dup", runtime::CancelSignal{}); });
    }
    const auto r = call(c.duplicate ? "dup" : kId, c.path, "POST");
    EXPECT_EQ(sign_in.cancelled(), c.cancels) << c.name;
    if (c.duplicate) {
      EXPECT_EQ(r.error(), "Too many requests") << c.name;
      // Removes the fake entry, so later cases start with an empty map.
      state_.in_flight.with([](InFlightMap& m) { m.erase("dup"); });
    } else {
      EXPECT_TRUE(r.ok()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorv::transport
