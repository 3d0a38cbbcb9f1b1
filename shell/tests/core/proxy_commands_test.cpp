#include "core/proxy_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/commands.hpp"
#include "core/fake_host.hpp"
#include "runtime/runtime.hpp"
#include "support/transport/recording_server.hpp"
#include "transport/transport.hpp"

namespace quorv {
namespace {

using nlohmann::json;
using quorv::testing::Answer;
using quorv::testing::FakeHost;
using quorv::testing::RecordingResponder;

constexpr const char* kMainUri = "app://localhost/app";
const std::string kId = "3b241101-e2bb-4255-8caf-4136c566a962";

// The page's `request` and `cancel_request`, through the real command table and dispatcher, to a
// recording HTTPS server.
class ProxyCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = std::make_unique<test::TestCa>(); }
  static void TearDownTestSuite() { ca_.reset(); }

  // `make_transport()` reads `server_.origin()` and `ca_`, so it depends on `server_` being
  // declared, and thus constructed, before `state_`.
  ProxyCommandsTest()
      : server_(*ca_), state_(dir_, make_transport(), "system", ChannelPreferences{dir_ / "update-preferences.json"}) {
    host_.uris = {{"main", kMainUri}};
    dispatcher_ = quorv::testing::dispatcher_with(
        host_, [](std::function<void()> task) { task(); }, proxy_.commands());
    EXPECT_TRUE(dispatcher_);
  }

  std::shared_ptr<transport::Transport> make_transport() {
    transport::TransportConfig config{server_.origin(), transport::HttpOptions{}};
    config.http.ca_file = ca_->ca_file();
    return transport::build_http_client(config, nullptr, false);
  }

  std::shared_ptr<RecordingResponder> send(const std::string& command, const json& argument) {
    auto responder = std::make_shared<RecordingResponder>();
    // The argument goes under "value", the shape the command decoders accept, and it is sent from
    // the "main" window with the same address `host_.uris` reports for it.
    dispatcher_->handle({"main", kMainUri, command, json{{"value", argument}}.dump()}, responder);
    return responder;
  }

  static Answer wait_for_answer(const RecordingResponder& responder) {
    // Polls up to 1000 times at 10 ms, about ten seconds, and then expects exactly one answer.
    // With no answer it returns a rejected "<no answer>" so the caller's checks still run and fail
    // clearly.
    for (int i = 0; i < 1000 && responder.answers().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto answers = responder.answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{false, "<no answer>"} : answers.front();
  }

  bool wait_for_arrivals(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (server_.arrivals() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::unique_ptr<test::TestCa> ca_;
  std::filesystem::path dir_ = std::filesystem::temp_directory_path();
  test::RecordingServer server_;
  FakeHost host_;
  Quorv state_;
  runtime::Runtime runtime_{2};
  ApiProxy proxy_{state_, runtime_.executor()};
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

std::unique_ptr<test::TestCa> ProxyCommandsTest::ca_;

TEST_F(ProxyCommandsTest, RequestAnswersWithTheReplyAndCancelRequestStopsOne) {
  const auto sent =
      send("request", {{"id", kId}, {"path", "/api/lists"}, {"method", "POST"}, {"body", "{\"name\":\"x\"}"}});
  const auto answer = wait_for_answer(*sent);
  EXPECT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(json::parse(answer.text), json({{"status", 200}, {"body", "{}"}}));

  server_.set_rules(json::array({{{"path", "/api/todos"}, {"hang", true}}}));
  const auto hanging = send("request", {{"id", kId}, {"path", "/api/todos"}, {"method", "GET"}});
  ASSERT_TRUE(wait_for_arrivals(2));  // the first request and the held one
  // `cancel_request` takes the bare id as its value. It answers at once with null, while the held
  // request is rejected with "Request cancelled" and the in-flight table ends empty.
  const auto cancelled = send("cancel_request", kId);
  ASSERT_TRUE(cancelled->only());
  EXPECT_TRUE(cancelled->only()->resolved);
  EXPECT_EQ(cancelled->only()->text, "null");
  const auto stopped = wait_for_answer(*hanging);
  EXPECT_FALSE(stopped.resolved);
  EXPECT_EQ(stopped.text, "Request cancelled");
  EXPECT_EQ(state_.in_flight.with([](const auto& table) { return table.size(); }), 0u);
}

// A request to any other path leaves the stored sign-in signal alone; only the POST to
// `kLogoutPath` cancels it.
TEST_F(ProxyCommandsTest, SignOutCancelsTheRunningSignIn) {
  runtime::CancelSignal sign_in;
  state_.login_cancel.set(sign_in);
  const auto other = send("request", {{"id", kId}, {"path", "/api/lists"}, {"method", "POST"}, {"body", "{}"}});
  // Waiting for the answer first means the unchanged signal is checked after that request has
  // fully finished.
  wait_for_answer(*other);
  EXPECT_FALSE(sign_in.cancelled());

  const auto sign_out =
      send("request", {{"id", kId}, {"path", std::string(transport::kLogoutPath)}, {"method", "POST"}});
  wait_for_answer(*sign_out);
  EXPECT_TRUE(sign_in.cancelled());
}

}  // namespace
}  // namespace quorv
