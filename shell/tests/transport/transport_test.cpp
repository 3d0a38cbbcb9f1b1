/*
 * Runs the HTTP transport against a local RecordingServer signed by a test CA. It checks the exact
 * request headers, how replies map to results, path and redirect rules, connection reuse, stall
 * timeouts, ordering through the request gate, and cancellation. It also checks how the cookie jar
 * is restored from a keychain and saved back to it. Requests run as coroutines on a two-thread
 * Runtime and hand their Result back through a std::promise, so the test thread blocks on futures.
 * settle waits for queued keychain work before a test inspects writes, and fake keychains that
 * block, sleep or count overlaps expose the timing of saves.
 */
#include "transport/transport.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <set>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/transport/fake_keychain.hpp"
#include "support/transport/recording_server.hpp"

namespace quorv::transport {
namespace {

using nlohmann::json;
using test::FakeKeychain;
using test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

class TransportTest : public ::testing::Test {
 protected:
  // The CA is built once per suite and shared by every test's server; each transport is handed its
  // ca_file so the server's certificate verifies.
  static void SetUpTestSuite() { ca_ = std::make_unique<test::TestCa>(); }
  static void TearDownTestSuite() { ca_.reset(); }

  void SetUp() override { server_ = std::make_unique<RecordingServer>(*ca_); }

  // A null keychain means no persistence. With restore true the stored jar is loaded and changes
  // are saved; with false the keychain is left untouched, as the sign-in test expects. low_speed
  // is how long a reply may stall before the exchange fails.
  std::shared_ptr<Transport> make(std::shared_ptr<platform::Keychain> keychain = nullptr, bool restore = false,
                                  std::chrono::seconds low_speed = std::chrono::seconds{30}) {
    TransportConfig config{server_->origin(), HttpOptions{}};
    config.http.ca_file = ca_->ca_file();
    config.http.low_speed_time = low_speed;
    return build_http_client(std::move(config), std::move(keychain), restore, runtime_.executor());
  }

  std::future<Result<ApiReply>> start(const std::shared_ptr<Transport>& t, std::string path, std::string method = "GET",
                                      std::optional<std::string> body = std::nullopt,
                                      runtime::CancelSignal cancel = {}) {
    // The promise is shared so the result slot lives on inside the detached coroutine after start
    // returns. The coroutine also holds t, so the transport outlives the request.
    auto promise = std::make_shared<std::promise<Result<ApiReply>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        runtime_.executor(),
        [t, promise, path = std::move(path), method = std::move(method), body = std::move(body),
         cancel = std::move(cancel)]() mutable -> asio::awaitable<void> {
          promise->set_value(
              co_await t->api_request(std::move(path), std::move(method), std::move(body), std::move(cancel)));
        },
        asio::detached);
    return future;
  }

  Result<ApiReply> call(const std::shared_ptr<Transport>& t, std::string path, std::string method = "GET",
                        std::optional<std::string> body = std::nullopt) {
    // Blocking here works because the coroutine runs on the runtime's own threads, not on the test
    // thread.
    return start(t, std::move(path), std::move(method), std::move(body)).get();
  }

  // Waits until the keychain calls asked for so far have run.
  void settle(const std::shared_ptr<Transport>& t) {
    asio::co_spawn(runtime_.executor(), t->keychain_settled(), asio::use_future).get();
  }

  Headers last_headers() {
    const auto reqs = server_->requests();
    return reqs.empty() ? Headers{} : RecordingServer::header_pairs(reqs.back());
  }

  static std::unique_ptr<test::TestCa> ca_;
  // Two worker threads; the transport's coroutines and its keychain calls run on them while the
  // test thread waits on futures.
  runtime::Runtime runtime_{2};
  std::unique_ptr<RecordingServer> server_;
};

std::unique_ptr<test::TestCa> TransportTest::ca_;

struct HeaderCase {
  const char* name;
  std::string method;
  std::optional<std::string> body;
  Headers expected;  // after Host
};

// Host is prepended per case because it carries the server's port. The remaining headers must
// match in this exact order: a 7-byte JSON body adds Content-Type, then Content-Length 7. A POST
// or DELETE without a body still sends Content-Length 0, while GET sends neither header.
TEST_F(TransportTest, SendsExactlyTheApiHeaders) {
  auto t = make();
  const std::string origin = server_->origin();
  const Headers base = {{"Accept", "application/json"}, {"Origin", origin}, {"Quorvanel-Features", "task-attempts"}};
  const auto with = [&](Headers extra) {
    Headers h = base;
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  };
  const std::vector<HeaderCase> cases = {
      {"GET", "GET", std::nullopt, base},
      {"POST with a body", "POST", R"({"a":1})", with({{"Content-Type", "application/json"}, {"Content-Length", "7"}})},
      {"POST without a body", "POST", std::nullopt, with({{"Content-Length", "0"}})},
      {"PUT with a body", "PUT", "[]", with({{"Content-Type", "application/json"}, {"Content-Length", "2"}})},
      {"DELETE without a body", "DELETE", std::nullopt, with({{"Content-Length", "0"}})},
  };
  for (const auto& c : cases) {
    server_->clear_log();
    const auto r = call(t, "/api/todos", c.method, c.body);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    const auto reqs = server_->requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0]["method"], c.method) << c.name;
    EXPECT_EQ(reqs[0]["body"], c.body.value_or("")) << c.name;
    // Host uses localhost and the server's port, even though the request is built from
    // server_->origin().
    Headers expected = {{"Host", "localhost:" + std::to_string(server_->port())}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(RecordingServer::header_pairs(reqs[0]), expected) << c.name;
  }
}

struct XsrfCase {
  std::string cookie_value;
  std::optional<std::string> header;
};

// Each case uses a new transport so an earlier token cannot linger. The Cookie header always
// carries the raw cookie value, while X-XSRF-TOKEN carries its percent-decoded form; for example,
// a%2Fb is sent as a/b. When the decoded bytes are not a valid header value, the header is left
// out. A malformed escape such as %zz is sent unchanged.
TEST_F(TransportTest, AntiForgeryHeaderIsTheDecodedCookieWhenItIsAValidHeaderValue) {
  const std::vector<XsrfCase> cases = {
      {"a%2Fb", "a/b"},        {"plain", "plain"},    {"%E2%82%AC", std::nullopt},
      {"a%0Ab", std::nullopt}, {"%FF", std::nullopt}, {"%zz", "%zz"},
  };
  for (const auto& c : cases) {
    auto t = make();
    server_->set_rules(json::array(
        {{{"path", "/auth/session"}, {"headers", {{"Set-Cookie", "XSRF-TOKEN=" + c.cookie_value + "; Path=/"}}}}}));
    ASSERT_TRUE(call(t, "/auth/session").ok());
    server_->clear_log();
    ASSERT_TRUE(call(t, "/api/workspace").ok());
    const auto h = last_headers();
    std::optional<std::string> sent;
    std::optional<std::string> cookie;
    for (const auto& [n, v] : h) {
      if (n == "X-XSRF-TOKEN") sent = v;
      if (n == "Cookie") cookie = v;
    }
    EXPECT_EQ(sent, c.header) << c.cookie_value;
    EXPECT_EQ(cookie, "XSRF-TOKEN=" + c.cookie_value) << c.cookie_value;
  }
}

struct ReplyCase {
  const char* name;
  json rule;
  long status;
  std::string body;
  std::optional<std::string> retry_after;
};

// One transport serves every case, and each case replaces the server's only rule. Retry-After is
// passed through as text, so the date form and an empty value are kept as sent. Error statuses
// such as 500 come back as replies, not failures, and invalid UTF-8 in a body is replaced rather
// than failing the request.
TEST_F(TransportTest, AnswersStatusBodyAndRetryAfter) {
  const std::vector<ReplyCase> cases = {
      {"plain 200", {{"body", R"({"ok":true})"}}, 200, R"({"ok":true})", std::nullopt},
      {"204 has the empty body", {{"status", 204}}, 204, "", std::nullopt},
      {"429 with Retry-After", {{"status", 429}, {"headers", {{"Retry-After", "30"}}}}, 429, "{}", "30"},
      {"date form kept as sent",
       {{"status", 503}, {"headers", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}}},
       503,
       "{}",
       "Wed, 21 Oct 2026 07:28:00 GMT"},
      {"empty Retry-After", {{"status", 429}, {"headers", {{"Retry-After", ""}}}}, 429, "{}", ""},
      {"invalid UTF-8 replaced",
       {{"bodyHex", "61ff62e282"}},
       200,
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd",
       std::nullopt},
      {"500 is an answer", {{"status", 500}, {"body", "oops"}}, 500, "oops", std::nullopt},
  };
  auto t = make();
  for (const auto& c : cases) {
    json rule = c.rule;
    rule["path"] = "/api/workspace";
    server_->set_rules(json::array({rule}));
    const auto r = call(t, "/api/workspace");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->body, c.body) << c.name;
    EXPECT_EQ(r->retry_after, c.retry_after) << c.name;
  }
}

TEST_F(TransportTest, RetryAfterWithBytesOutsideVisibleAsciiIsLeftOut) {
  // Node refuses to send such bytes through its header API, so the value comes as latin1 text.
  server_->set_rules(
      json::array({{{"path", "/api/workspace"}, {"status", 429}, {"headers", {{"Retry-After", "3\u00e9"}}}}}));
  auto t = make();
  const auto r = call(t, "/api/workspace");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 429);
  // The status still arrives; only the Retry-After value is dropped.
  EXPECT_EQ(r->retry_after, std::nullopt);
}

struct PathErrorCase {
  std::string path;
  std::string method;
  std::string error;
};

// Every case must fail before anything is sent, which the empty server log checks at the end.
// Scheme-relative and absolute URLs count as a foreign origin, while a path without a leading
// slash or with a dot segment is invalid. A method containing a space, or an empty one, is
// refused.
TEST_F(TransportTest, RefusesPathsAndMethodsItCannotSend) {
  const std::vector<PathErrorCase> cases = {
      {"//evil.example/api", "GET", "Foreign backend origin"},
      {"https://evil.example/api", "GET", "Foreign backend origin"},
      {"api/workspace", "GET", "Invalid API path"},
      {"/api/../x", "GET", "Invalid API path"},
      {"/api/workspace", "GE T", "Invalid method"},
      {"/api/workspace", "", "Invalid method"},
  };
  auto t = make();
  for (const auto& c : cases) {
    const auto r = call(t, c.path, c.method);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(TransportTest, CookiesGoBackOnlyWhereTheyBelong) {
  server_->set_rules(json::array(
      {{{"path", "/auth/session"},
        {"headers",
         {{"Set-Cookie", json::array({"sid=s1; Path=/; Secure; HttpOnly", "scoped=1; Path=/api/workspace"})}}}}}));
  auto t = make();
  ASSERT_TRUE(call(t, "/auth/session").ok());
  server_->clear_log();
  ASSERT_TRUE(call(t, "/api/workspace/changes?cursor=1").ok());
  ASSERT_TRUE(call(t, "/api/todos").ok());
  const auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  const auto cookie_of = [](const json& r) {
    for (const auto& [n, v] : RecordingServer::header_pairs(r)) {
      if (n == "Cookie") return v;
    }
    return std::string();
  };
  EXPECT_EQ(cookie_of(reqs[0]), "scoped=1; sid=s1");
  EXPECT_EQ(cookie_of(reqs[1]), "sid=s1");
}

// Three cases. A 303 within the origin is followed, and the cookie set on that hop is sent on the
// next request. A redirect to another host fails as a network error. A redirect to itself repeats
// until the limit.
TEST_F(TransportTest, FollowsRedirectsOnlyWithinTheApiOrigin) {
  auto t = make();
  server_->set_rules(json::array({
      {{"path", "/api/workspace/actions"},
       {"status", 303},
       {"headers", {{"Location", "/api/workspace"}, {"Set-Cookie", "hop=1; Path=/"}}}},
      {{"path", "/api/workspace"}, {"body", "\"moved\""}},
      {{"path", "/api/lists"}, {"status", 302}, {"headers", {{"Location", "https://evil.example/steal"}}}},
      {{"path", "/api/labels"}, {"status", 307}, {"headers", {{"Location", "/api/labels"}}}},
  }));
  const auto followed = call(t, "/api/workspace/actions", "POST", "{}");
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->body, "\"moved\"");
  const auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["method"], "GET");  // 303 turns the POST into a GET without its body
  EXPECT_EQ(reqs[1]["body"], "");
  bool hop_cookie = false;
  for (const auto& [n, v] : RecordingServer::header_pairs(reqs[1])) hop_cookie |= n == "Cookie" && v == "hop=1";
  EXPECT_TRUE(hop_cookie);

  const auto foreign = call(t, "/api/lists");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "Network request failed");

  server_->clear_log();
  const auto looping = call(t, "/api/labels", "POST", "{}");
  ASSERT_FALSE(looping.ok());
  EXPECT_EQ(looping.error(), "Network request failed");
  // The first request plus one for each followed hop: with kMaxRedirects hops allowed, the server
  // sees kMaxRedirects + 1 requests before the transport gives up.
  EXPECT_EQ(server_->requests().size(), static_cast<size_t>(kMaxRedirects + 1));
}

// The server tags each request with the id of the connection it came on. Alternating paths across
// five POSTs must all reuse one connection.
TEST_F(TransportTest, ExchangesShareOnePooledConnection) {
  auto t = make();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(call(t, i % 2 ? "/api/todos" : "/auth/session", "POST", "{}").ok());
  std::set<int> connections;
  for (const auto& r : server_->requests()) connections.insert(r["connection"].get<int>());
  EXPECT_EQ(connections.size(), 1u);
}

// The server sends part of a 1000-byte body and then stops. With a 2 s low-speed window the
// exchange must fail after at least 2 s, and the bound at half the default window shows that the
// configured value ended it. The next request on the same transport must then succeed.
TEST_F(TransportTest, AStalledReplyFailsWithinTheLowSpeedWindowAndLaterRequestsProceed) {
  server_->set_rules(json::array({
      {{"path", "/api/workspace"}, {"body", std::string(1000, 'x')}, {"stallAfter", 10}},
      {{"path", "/api/todos"}, {"body", "[]"}},
  }));
  auto t = make(nullptr, false, std::chrono::seconds{2});
  const auto started = std::chrono::steady_clock::now();
  const auto stalled = call(t, "/api/workspace");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error(), "Network request failed");
  EXPECT_GE(took, std::chrono::seconds{2});
  // Ended by this window, not the default one; the room between them is for a busy machine.
  EXPECT_LT(took, HttpOptions{}.low_speed_time / 2);
  const auto next = call(t, "/api/todos");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->body, "[]");
}

TEST_F(TransportTest, UnreachableOrUntrustedServersFailAsNetworkErrors) {
  // A port nobody listens on.
  {
    TransportConfig config{"https://127.0.0.1:1", HttpOptions{}};
    config.http.ca_file = ca_->ca_file();
    auto t = build_http_client(config, nullptr, false);
    const auto r = call(t, "/api/workspace");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Network request failed");
  }
  // The test CA is not trusted by a transport that was not given it.
  {
    auto t = build_http_client(TransportConfig{server_->origin(), HttpOptions{}}, nullptr, false);
    const auto r = call(t, "/api/workspace");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Network request failed");
  }
}

TEST_F(TransportTest, AuthRequestsWaitForRunningOnesAndHoldLaterOnesBack) {
  server_->set_rules(json::array({
      {{"path", "/api/todos"}, {"delayMs", 600}},
      {{"path", "/auth/session"}, {"delayMs", 300}},
      {{"path", "/api/workspace"}},
  }));
  auto t = make();
  auto slow = start(t, "/api/todos");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto auth = start(t, "/auth/session");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto later = start(t, "/api/workspace");
  ASSERT_TRUE(slow.get().ok());
  ASSERT_TRUE(auth.get().ok());
  ASSERT_TRUE(later.get().ok());
  std::map<std::string, json> by_path;
  for (const auto& r : server_->requests()) by_path[r["target"].get<std::string>()] = r;
  ASSERT_EQ(by_path.size(), 3u);
  // The server's arrived and ended timestamps prove the order: each request arrives no earlier
  // than the end of the one it waited for.
  EXPECT_GE(by_path["/auth/session"]["arrived"].get<long long>(), by_path["/api/todos"]["ended"].get<long long>());
  EXPECT_GE(by_path["/api/workspace"]["arrived"].get<long long>(), by_path["/auth/session"]["ended"].get<long long>());
}

// hang makes the server hold the request open. Cancelling must end the exchange within 2 s with
// "Request cancelled" and drop the gate's shared holders back to 0, after which an exclusive /auth
// request gets through.
TEST_F(TransportTest, ACancelledExchangeEndsAtOnceAndReleasesTheGate) {
  server_->set_rules(json::array({{{"path", "/api/workspace"}, {"hang", true}}}));
  auto t = make();
  runtime::CancelSignal cancel;
  auto hanging = start(t, "/api/workspace", "GET", std::nullopt, cancel);
  // Wait until the server holds the request, so the cancel hits the exchange itself.
  for (int i = 0; i < 200 && server_->requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(t->request_gate().shared_holders(), 1);
  cancel.cancel();
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  const auto r = hanging.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Request cancelled");
  EXPECT_EQ(t->request_gate().shared_holders(), 0);
  // An exclusive request gets through straight away.
  server_->set_rules(json::array());
  EXPECT_TRUE(call(t, "/auth/session").ok());
}

// --- Keeping the jar in the keychain -------------------------------------------------------

struct SaveCase {
  const char* name;
  std::string path;
  std::string method;
  json rule;
  // Keychain writes expected once the call has settled.
  size_t writes;
  // Whether the last save is an empty jar, in which case the restored sid=old is no longer sent.
  bool jar_emptied;
};

// Every case starts from a restored jar holding sid=old. Any reply that sets a cookie is saved,
// even a 500. A POST to exactly /auth/logout saves even without Set-Cookie, emptying the jar on
// 204 or 401 but keeping it on 500. With a query string, the target is not treated as the
// sign-out.
TEST_F(TransportTest, SavesTheJarWhenARepliesSetsCookiesOrAnswersTheSignOut) {
  const json set_cookie = {{"Set-Cookie", "fresh=1; Path=/"}};
  const std::vector<SaveCase> cases = {
      {"reply without Set-Cookie", "/api/workspace", "GET", json::object(), 0, false},
      {"reply with Set-Cookie", "/api/workspace", "GET", {{"headers", set_cookie}}, 1, false},
      {"500 that sets a cookie", "/api/workspace", "GET", {{"status", 500}, {"headers", set_cookie}}, 1, false},
      {"sign-out answered 204", "/auth/logout", "POST", {{"status", 204}}, 1, true},
      {"sign-out answered 401", "/auth/logout", "POST", {{"status", 401}}, 1, true},
      {"sign-out answered 500", "/auth/logout", "POST", {{"status", 500}}, 1, false},
      {"sign-out with a query is not the sign-out", "/auth/logout?x=1", "POST", {{"status", 204}}, 0, false},
  };
  const std::string initial =
      R"([{"raw_cookie":"sid=old; Path=/","path":["/",false],"domain":{"HostOnly":"localhost"},"expires":"SessionEnd"}])";
  for (const auto& c : cases) {
    auto keychain = std::make_shared<FakeKeychain>(initial);
    auto t = make(keychain, true);
    json rule = c.rule;
    // The rule is matched on the path alone, so the query is cut from the rule while the request
    // keeps it.
    rule["path"] = c.path.substr(0, c.path.find('?'));
    server_->set_rules(json::array({rule}));
    const auto r = call(t, c.path, c.method);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    settle(t);
    const auto writes = keychain->writes();
    ASSERT_EQ(writes.size(), c.writes) << c.name;
    if (!writes.empty()) {
      const auto saved = json::parse(writes.back());
      EXPECT_EQ(saved.empty(), c.jar_emptied) << c.name;
      // The last write equals the in-memory jar serialized, so the keychain holds exactly what the
      // transport now sends.
      EXPECT_EQ(writes.back(), t->serialize_cookie_jar()) << c.name;
    }
    // Whatever was saved is what the next request sends.
    server_->clear_log();
    ASSERT_TRUE(call(t, "/api/todos").ok());
    bool sends_old = false;
    for (const auto& [n, v] : last_headers()) sends_old |= n == "Cookie" && v.find("sid=old") != std::string::npos;
    EXPECT_EQ(sends_old, !c.jar_emptied) << c.name;
  }
}

// The fake fails every write. After the first failure the transport removes the item once, reports
// persists() false, and makes no further writes, while the cookies keep working from memory.
TEST_F(TransportTest, AFailedKeychainWriteDeletesTheItemAndStopsSaving) {
  auto keychain = std::make_shared<FakeKeychain>();
  keychain->fail_writes();
  auto t = make(keychain, true);
  server_->set_rules(json::array({{{"path", "/api/workspace"}, {"headers", {{"Set-Cookie", "a=1; Path=/"}}}}}));
  const auto first = call(t, "/api/workspace");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->status, 200);
  settle(t);
  EXPECT_EQ(keychain->writes().size(), 1u);
  EXPECT_EQ(keychain->removes(), 1);
  EXPECT_FALSE(t->persists());
  // Another change, which no save follows any more.
  server_->set_rules(json::array({{{"path", "/api/workspace"}, {"headers", {{"Set-Cookie", "a=2; Path=/"}}}}}));
  ASSERT_TRUE(call(t, "/api/workspace").ok());
  settle(t);
  EXPECT_EQ(keychain->writes().size(), 1u);
  // The jar still works in memory.
  server_->clear_log();
  ASSERT_TRUE(call(t, "/api/todos").ok());
  bool sent = false;
  for (const auto& [n, v] : last_headers()) sent |= n == "Cookie" && v == "a=2";
  EXPECT_TRUE(sent);
}

struct RestoreCase {
  const char* name;
  std::optional<std::string> stored;
  bool reads_fail;
  std::optional<std::string> cookie_sent;
};

// Only a readable, well-formed jar is loaded. A missing item, a JSON value that is not a jar, or a
// failed read all start with an empty jar, and restoring never writes anything back.
TEST_F(TransportTest, RestoresTheJarAtStartAndStartsEmptyOnAnythingElse) {
  const std::string jar =
      R"([{"raw_cookie":"sid=kept","path":["/",true],"domain":{"HostOnly":"localhost"},"expires":"SessionEnd"}])";
  const std::vector<RestoreCase> cases = {
      {"a stored jar", jar, false, "sid=kept"},
      {"no item", std::nullopt, false, std::nullopt},
      {"not a jar", "{\"cookies\":1}", false, std::nullopt},
      {"unreadable keychain", jar, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto keychain = std::make_shared<FakeKeychain>(c.stored);
    // The stored jar is valid here, so only the failing read makes this start empty.
    if (c.reads_fail) keychain->fail_reads();
    auto t = make(keychain, true);
    server_->clear_log();
    ASSERT_TRUE(call(t, "/api/workspace").ok()) << c.name;
    std::optional<std::string> cookie;
    for (const auto& [n, v] : last_headers()) {
      if (n == "Cookie") cookie = v;
    }
    EXPECT_EQ(cookie, c.cookie_sent) << c.name;
    EXPECT_TRUE(keychain->writes().empty()) << c.name;
  }
}

// With restore false the transport still keeps cookies in its own jar, as serialize_cookie_jar
// shows, but never writes them to the keychain.
TEST_F(TransportTest, TheSignInTransportNeverTouchesTheKeychain) {
  auto keychain = std::make_shared<FakeKeychain>(std::string("[]"));
  auto t = make(keychain, false);
  server_->set_rules(
      json::array({{{"path", "/auth/desktop/start"}, {"headers", {{"Set-Cookie", "pending=1; Path=/"}}}}}));
  ASSERT_TRUE(call(t, "/auth/desktop/start", "POST", "{}").ok());
  EXPECT_TRUE(keychain->writes().empty());
  EXPECT_NE(t->serialize_cookie_jar().find("pending=1"), std::string::npos);
}

constexpr const char* kFreshJar =
    R"([{"raw_cookie":"sid=new","path":["/",true],"domain":{"HostOnly":"localhost"},"expires":"SessionEnd"}])";

TEST_F(TransportTest, AdoptingAJarWaitsForRunningRequestsAndIsSaved) {
  auto keychain = std::make_shared<FakeKeychain>();
  auto t = make(keychain, true);
  server_->set_rules(
      json::array({{{"path", "/api/todos"}, {"delayMs", 400}, {"headers", {{"Set-Cookie", "old=1; Path=/"}}}}}));
  auto running = start(t, "/api/todos");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto adopted = asio::co_spawn(asio::make_strand(runtime_.executor()),
                                t->adopt_cookie_jar(kFreshJar, {}, std::chrono::seconds(10)), asio::use_future);
  ASSERT_TRUE(running.get().ok());
  EXPECT_TRUE(adopted.get());
  // The running request's cookie came in before the replacement, so it is gone afterwards.
  const auto jar = json::parse(t->serialize_cookie_jar());
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0]["raw_cookie"], "sid=new");
  EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar());
}

// The cancel fires while the adoption waits behind the running request, so it returns false and
// the jar keeps old=1. That cookie is then saved through the usual path once settled.
TEST_F(TransportTest, AnAdoptionCancelledBeforeItHoldsTheGateChangesNothing) {
  auto keychain = std::make_shared<FakeKeychain>();
  auto t = make(keychain, true);
  server_->set_rules(
      json::array({{{"path", "/api/todos"}, {"delayMs", 400}, {"headers", {{"Set-Cookie", "old=1; Path=/"}}}}}));
  auto running = start(t, "/api/todos");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runtime::CancelSignal cancel;
  auto adopted = asio::co_spawn(asio::make_strand(runtime_.executor()),
                                t->adopt_cookie_jar(kFreshJar, cancel, std::chrono::seconds(10)), asio::use_future);
  cancel.cancel();
  EXPECT_FALSE(adopted.get());
  ASSERT_TRUE(running.get().ok());
  const auto jar = json::parse(t->serialize_cookie_jar());
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0]["raw_cookie"], "old=1; Path=/");
  settle(t);
  EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar());
}

// A keyring that waits (as a locked one waits for the user) until the test lets it go on.
class StuckKeychain : public FakeKeychain {
 public:
  // Counts the write and wakes wait_stuck, then blocks until release is called; after that it
  // stores the secret as the plain fake does.
  Result<void> write(const std::string& secret) override {
    std::unique_lock lock(mutex_);
    ++stuck_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return released_; });
    lock.unlock();
    return FakeKeychain::write(secret);
  }
  // Setting the flag under the lock before notifying means a writer checking the predicate cannot
  // miss the wake-up.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }
  // Waits until a write has come in and is held.
  bool wait_stuck(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return stuck_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  int stuck_ = 0;
};

// The adoption waits at most 300 ms for the keychain write, so it returns true after that limit
// while the write is still blocked. The gate is free again and the new jar is already in use.
// After release the pending write completes, polled here for up to about a second.
TEST_F(TransportTest, AStuckKeyringHoldsTheAdoptionOnlyForItsLimit) {
  auto keychain = std::make_shared<StuckKeychain>();
  auto t = make(keychain, true);
  const auto began = std::chrono::steady_clock::now();
  auto adopted = asio::co_spawn(asio::make_strand(runtime_.executor()),
                                t->adopt_cookie_jar(kFreshJar, {}, std::chrono::milliseconds(300)), asio::use_future);
  EXPECT_TRUE(adopted.get());
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
  // The session is in use at once, and requests are no longer held back.
  EXPECT_FALSE(t->request_gate().exclusive_held());
  server_->set_rules(json::array({{{"path", "/api/workspace"}}}));
  ASSERT_TRUE(call(t, "/api/workspace").ok());
  std::optional<std::string> cookie;
  for (const auto& [n, v] : last_headers()) {
    if (n == "Cookie") cookie = v;
  }
  EXPECT_EQ(cookie, "sid=new");
  // Once the keyring answers, the save lands.
  keychain->release();
  // The save runs on a runtime thread after release, so the test polls up to 100 times, 10 ms
  // apart.
  for (int i = 0; i < 100 && !keychain->stored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar());
}

// Records where and how many at once the keychain's calls ran.
class WatchedKeychain : public FakeKeychain {
 public:
  explicit WatchedKeychain(runtime::Runtime& runtime) : runtime_(runtime) {}
  Result<std::optional<std::string>> read() override {
    watch();
    return FakeKeychain::read();
  }
  Result<void> write(const std::string& secret) override {
    watch();
    return FakeKeychain::write(secret);
  }
  int most_at_once() const { return most_; }
  int off_the_runtime() const { return off_runtime_; }

 private:
  // inside_ counts the calls in progress. The compare-exchange loop raises most_ to the highest
  // count seen, retrying when another thread changed it first. A call made outside the runtime's
  // worker threads is also counted.
  void watch() {
    const int now = ++inside_;
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    if (!runtime_.on_worker_thread()) ++off_runtime_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // room for an overlap to show
    --inside_;
  }
  runtime::Runtime& runtime_;
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
  std::atomic<int> off_runtime_{0};
};

// Eight requests run at once, each setting a different cookie. Saves may be merged, so between 1
// and 8 writes happen, but the check requires that they never overlap, that all run on runtime
// threads, and that the last one matches the final jar.
TEST_F(TransportTest, KeychainCallsRunOnTheRuntimeOneAtATimeAndTheLastSaveIsTheNewestJar) {
  auto keychain = std::make_shared<WatchedKeychain>(runtime_);
  auto t = make(keychain, true);
  std::vector<json> rules;
  rules.reserve(8);
  for (int i = 0; i < 8; ++i) {
    rules.push_back({{"path", "/api/c" + std::to_string(i)},
                     {"headers", {{"Set-Cookie", "c" + std::to_string(i) + "=1; Path=/"}}}});
  }
  server_->set_rules(rules);
  std::vector<std::future<Result<ApiReply>>> running;
  running.reserve(8);
  for (int i = 0; i < 8; ++i) running.push_back(start(t, "/api/c" + std::to_string(i)));
  for (auto& r : running) ASSERT_TRUE(r.get().ok());
  settle(t);
  // Eight changes: changes made while a save waits share it.
  EXPECT_GE(keychain->writes().size(), 1u);
  EXPECT_LE(keychain->writes().size(), 8u);
  EXPECT_EQ(keychain->most_at_once(), 1);
  EXPECT_EQ(keychain->off_the_runtime(), 0);
  EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar());
}

// --- Saving only what changed, off the exchange's path ---------------------------------------

struct ChangeCase {
  const char* name;
  std::vector<std::string> set_cookies;  // one reply each, in order
  size_t writes;
};

// Each case gets its own transport and settles after every reply, so each change would get its own
// save. An identical cookie repeated writes once; three new values write 3 times; cookies for
// another domain are never stored, giving 0. Set, repeat, then expire writes 2: one for the set
// and one for the removal.
TEST_F(TransportTest, SavesTheJarOnlyWhenARepliesCookiesChangeIt) {
  const std::vector<ChangeCase> cases = {
      {"the same cookie on every reply", {"a=1; Path=/", "a=1; Path=/", "a=1; Path=/", "a=1; Path=/"}, 1},
      {"a new value on every reply", {"a=1; Path=/", "a=2; Path=/", "a=3; Path=/"}, 3},
      {"cookies for another site", {"a=1; Domain=other.example", "b=1; Domain=other.example"}, 0},
      {"set, sent again, then expired", {"a=1; Path=/", "a=1; Path=/", "a=; Path=/; Max-Age=0"}, 2},
  };
  for (const auto& c : cases) {
    auto keychain = std::make_shared<FakeKeychain>();
    auto t = make(keychain, true);
    for (const auto& cookie : c.set_cookies) {
      server_->set_rules(json::array({{{"path", "/api/workspace"}, {"headers", {{"Set-Cookie", cookie}}}}}));
      ASSERT_TRUE(call(t, "/api/workspace").ok()) << c.name;
      settle(t);
    }
    EXPECT_EQ(keychain->writes().size(), c.writes) << c.name;
    if (c.writes > 0) {
      EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar()) << c.name;
    }
  }
}

// Each of the four replies must arrive while the first save is blocked in the keyring.
TEST_F(TransportTest, AnswersDoNotWaitForTheKeyringAndChangesMeanwhileShareOneSave) {
  auto keychain = std::make_shared<StuckKeychain>();
  // Let go on every way out, or the runtime's stop would wait for the stuck save for good.
  const std::shared_ptr<void> unstick(nullptr, [keychain](void*) { keychain->release(); });
  auto t = make(keychain, true);
  for (int i = 1; i <= 4; ++i) {
    server_->set_rules(json::array(
        {{{"path", "/api/workspace"}, {"headers", {{"Set-Cookie", "a=" + std::to_string(i) + "; Path=/"}}}}}));
    auto answer = start(t, "/api/workspace");
    // The keyring is stuck in the first save: an answer that waited for it would never come.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "reply " << i;
    ASSERT_TRUE(answer.get().ok());
    if (i == 1) {
      // Waiting until the first save is held ensures that replies 2 to 4 change the jar while it
      // is stuck, so they merge into one following save: 2 writes in all, the last holding a=4.
      ASSERT_TRUE(keychain->wait_stuck(std::chrono::seconds(20)));
    }
  }
  keychain->release();
  settle(t);
  // The first save, then one for the three changes made while it was stuck.
  const auto writes = keychain->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(writes.back().find("a=4"), std::string::npos);
  EXPECT_EQ(keychain->stored(), t->serialize_cookie_jar());
}

// Slow enough that a quit comes while the save is still queued or running.
class SlowKeychain : public FakeKeychain {
 public:
  // Each write sleeps 300 ms before storing.
  Result<void> write(const std::string& secret) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return FakeKeychain::write(secret);
  }
};

// Uses a Runtime of its own so the test can quit it. Right after the reply the transport is
// dropped and the runtime stopped, and the slow save must still have stored the jar by the time
// the block ends.
TEST_F(TransportTest, AChangeAnsweredJustBeforeQuitIsInTheKeyringAfterQuit) {
  auto keychain = std::make_shared<SlowKeychain>();
  server_->set_rules(json::array({{{"path", "/api/workspace"}, {"headers", {{"Set-Cookie", "sid=last; Path=/"}}}}}));
  std::string jar;
  {
    runtime::Runtime runtime(2);
    TransportConfig config{server_->origin(), HttpOptions{}};
    config.http.ca_file = ca_->ca_file();
    auto t = build_http_client(std::move(config), keychain, true, runtime.executor());
    std::promise<bool> answered;
    asio::co_spawn(
        runtime.executor(),
        [t, &answered]() -> asio::awaitable<void> {
          answered.set_value((co_await t->api_request("/api/workspace", "GET", std::nullopt)).ok());
        },
        asio::detached);
    ASSERT_TRUE(answered.get_future().get());
    jar = t->serialize_cookie_jar();
    // Quitting: the transport goes, then the runtime stops, as at the application's end.
    t.reset();
    runtime.stop();
  }
  ASSERT_NE(jar.find("sid=last"), std::string::npos);
  EXPECT_EQ(keychain->stored(), jar);
}

}  // namespace
}  // namespace quorv::transport
