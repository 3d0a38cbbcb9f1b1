// The session survives a restart through the real Secret Service (gnome-keyring on the test
// session bus). Each probe run is one start of the application's transport.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/keychain.hpp"
#include "support/transport/recording_server.hpp"

namespace quorv::transport {
namespace {

using nlohmann::json;

class KeyringPersistence : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::RecordingServer>(ca_);
    service_ = "app.quorvanel.test.persist." + std::to_string(getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    item_ = platform::make_secret_service_keychain(service_, "session");
    ASSERT_TRUE(item_->remove().ok()) << "no Secret Service on this session bus";
  }
  void TearDown() override { (void)item_->remove(); }

  // Starts the application's transport once, makes the calls, and returns one answer per call.
  std::vector<json> run_app(const std::vector<std::string>& calls, const std::string& env = "") {
    std::string cmd = env + " " + QUORV_TRANSPORT_PROBE + " --origin=" + server_->origin() + " --ca=" + ca_.ca_file() +
                      " --service=" + service_;
    for (const auto& c : calls) cmd += " '" + c + "'";
    std::vector<json> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[65536];
    while (std::fgets(line, sizeof line, p)) out.push_back(json::parse(line));
    pclose(p);
    return out;
  }

  std::string cookie_of_last_request() {
    const auto reqs = server_->requests();
    if (reqs.empty()) return "<no request>";
    for (const auto& [n, v] : test::RecordingServer::header_pairs(reqs.back())) {
      if (n == "Cookie") return v;
    }
    return "";
  }

  test::TestCa ca_;
  std::unique_ptr<test::RecordingServer> server_;
  std::string service_;
  std::unique_ptr<platform::Keychain> item_;
};

TEST_F(KeyringPersistence, TheSessionSurvivesARestartAndSignOutClearsIt) {
  server_->set_rules(json::array({
      {{"path", "/auth/session"}, {"headers", {{"Set-Cookie", "sid=abc; Path=/; Secure; HttpOnly"}}}},
      {{"path", "/auth/logout"}, {"status", 204}},
  }));
  // First start: a reply that sets a cookie writes the item.
  auto answers = run_app({"GET:/auth/session"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["status"], 200);
  auto stored = item_->read();
  ASSERT_TRUE(stored.ok() && stored->has_value());
  const auto jar = json::parse(**stored);
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0]["raw_cookie"], "sid=abc; Path=/; Secure; HttpOnly");
  EXPECT_EQ(jar[0]["expires"], "SessionEnd");

  // A restart: the first request already carries the session.
  answers = run_app({"GET:/api/workspace"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(cookie_of_last_request(), "sid=abc");

  // Sign-out answered 204 empties the jar and the item.
  answers = run_app({"POST:/auth/logout"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["status"], 204);
  EXPECT_EQ(*item_->read(), std::optional<std::string>("[]"));
  run_app({"GET:/api/workspace"});
  EXPECT_EQ(cookie_of_last_request(), "");
}

TEST_F(KeyringPersistence, WithoutASecretServiceTheJarLivesInMemoryOnly) {
  server_->set_rules(json::array({
      {{"path", "/auth/session"}, {"headers", {{"Set-Cookie", "sid=mem; Path=/"}}}},
  }));
  const std::string no_bus = "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
  const auto answers = run_app({"GET:/auth/session", "GET:/api/workspace"}, no_bus);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["status"], 200);
  EXPECT_EQ(answers[1]["status"], 200);
  EXPECT_EQ(answers[1]["persists"], false);
  EXPECT_EQ(cookie_of_last_request(), "sid=mem");
  EXPECT_EQ(*item_->read(), std::nullopt);
  // The next start has no session.
  run_app({"GET:/api/workspace"}, no_bus);
  EXPECT_EQ(cookie_of_last_request(), "");
}

}  // namespace
}  // namespace quorv::transport
