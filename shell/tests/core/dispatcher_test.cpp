/*
 * Tests the Dispatcher, which takes each page call (window label, window address, command name,
 * JSON argument) and answers it exactly once through a responder. The fixture builds it over a
 * FakeHost with known window addresses and a QueuedSpawner, so spawned bodies run only when the
 * test calls run_all(), or are discarded by drop_all(). The cases fix the order of the checks. The
 * name is looked up exactly first, then the argument is decoded against the command's value kind.
 * The sender's label and current address are checked next, and only then does the body run.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/commands.hpp"
#include "core/fake_host.hpp"

namespace quorv::bridge {
namespace {

using nlohmann::json;
using quorv::testing::Answer;
using quorv::testing::FakeHost;
using quorv::testing::QueuedSpawner;
using quorv::testing::RecordingResponder;

constexpr const char* kMainUri = "app://localhost/app";
constexpr const char* kQuickUri = "app://localhost/app/quick-add";
constexpr const char* kMiniUri = "app://localhost/app/mini-focus";

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The three labels and addresses the sender check accepts; tests change or erase entries to
    // make a window move or close.
    host.uris = {{"main", kMainUri}, {"quick-add", kQuickUri}, {"mini-focus", kMiniUri}};
    with_bodies({});
  }

  // A new dispatcher with these bodies; every other command answers with its name.
  void with_bodies(std::vector<CommandBody> bodies) {
    // The spawner's function queues tasks instead of running them; a failed build ends only this
    // helper, and the later calls then fail on the null dispatcher.
    dispatcher = quorv::testing::dispatcher_with(host, spawner.spawn(), std::move(bodies));
    ASSERT_TRUE(dispatcher);
  }

  // Invokes and runs any spawned task; answers the single answer the page got.
  Answer call(const std::string& label, const std::string& command, const std::string& argument) {
    auto responder = std::make_shared<RecordingResponder>();
    // A label with no entry in host.uris is sent with an empty address, as in the "devtools" case.
    dispatcher->handle({label, host.uris.count(label) ? host.uris[label] : "", command, argument}, responder);
    // Runs any queued body, so spawned and inline commands can be checked the same way.
    spawner.run_all();
    const auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << command << " answered " << answers.size() << " times";
    // A missing answer becomes a rejected placeholder, so the caller's expectations fail on it as
    // well.
    return answers.empty() ? Answer{false, "<no answer>"} : answers.front();
  }

  FakeHost host;
  QueuedSpawner spawner;
  std::unique_ptr<Dispatcher> dispatcher;
};

// The stage expected to answer: the name lookup, argument decoding, the sender check or the body.
enum class Outcome { NotFound, ArgumentError, Untrusted, Body };

struct FrameCase {
  const char* name;
  const char* label;
  const char* command;
  std::string argument;
  Outcome outcome;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frame : public DispatcherTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, DecodesThenChecksTheSenderThenRunsTheBody) {
  const auto& c = GetParam();
  const Answer a = call(c.label, c.command, c.argument);
  // Every body answers with its command's name; the frame's refusals reject.
  ASSERT_EQ(a.resolved, c.outcome == Outcome::Body) << a.text;
  switch (c.outcome) {
    case Outcome::NotFound:
      EXPECT_EQ(a.text, not_found_text(c.command));
      break;
    case Outcome::ArgumentError:
      // rfind(..., 0) equal to 0 checks the prefix only, since the reason after the colon differs
      // from case to case.
      EXPECT_EQ(a.text.rfind("invalid args `value` for command `" + std::string(c.command) + "`: ", 0), 0u) << a.text;
      break;
    case Outcome::Untrusted:
      EXPECT_EQ(a.text, "Untrusted IPC sender");
      break;
    case Outcome::Body:
      EXPECT_EQ(a.text, json(c.command).dump());
      break;
  }
}

// The outer object counts as one level and each bracket as one more. For example, nested(3) gives
// {"value":[[0]]}, so the 128-level case is accepted and the 129-level case is refused.
std::string nested(std::size_t depth) {
  std::string s = R"({"value":)";
  for (std::size_t i = 1; i < depth; ++i) s += "[";
  s += "0";
  for (std::size_t i = 1; i < depth; ++i) s += "]";
  return s + "}";
}

// A well-formed request value, reused by the cases that test names and senders.
const std::string kRequest = R"({"value":{"id":"a1","path":"/api/workspace","method":"GET"}})";

// The cases show several rules. Names are matched exactly, with case and spaces. A call from the
// wrong window is refused as untrusted only if its argument decodes. An optional shortcut accepts
// null or absence, while an Any value must be present. Result messages need a string id and allow
// a null or string error. Requests may carry extra members but need a method and a string or null
// body. Duplicate keys, invalid JSON, trailing text and an overflowing number are argument errors,
// and an array argument is ignored by a command that takes no value.
INSTANTIATE_TEST_SUITE_P(
    Calls, Frame,
    ::testing::Values(
        // Names are matched exactly.
        FrameCase{"unknown name", "main", "delete_everything", "{}", Outcome::NotFound},
        FrameCase{"other letter case", "main", "Request", kRequest, Outcome::NotFound},
        FrameCase{"leading space", "main", " request", kRequest, Outcome::NotFound},
        FrameCase{"trailing space", "main", "request ", kRequest, Outcome::NotFound},
        FrameCase{"empty name", "main", "", "{}", Outcome::NotFound},
        FrameCase{"engine's drag command", "main", "plugin:window|start_dragging", "{}", Outcome::NotFound},
        FrameCase{"event emit from a page", "quick-add", "plugin:event|emit",
                  R"({"event":"quorv:capture","payload":{}})", Outcome::NotFound},
        // The sender check.
        FrameCase{"panel command from main", "main", "quick_hide", "{}", Outcome::Untrusted},
        FrameCase{"request from a panel", "quick-add", "request", kRequest, Outcome::Untrusted},
        FrameCase{"request from mini focus", "mini-focus", "request", kRequest, Outcome::Untrusted},
        FrameCase{"mini command from quick add", "quick-add", "mini_hide", "{}", Outcome::Untrusted},
        FrameCase{"unknown window", "devtools", "login", "{}", Outcome::Untrusted},
        // Decoding comes first: a malformed call from the wrong window gets the argument error.
        FrameCase{"number for a text", "main", "set_update_channel", R"({"value":1})", Outcome::ArgumentError},
        FrameCase{"number for a text from a panel", "quick-add", "set_update_channel", R"({"value":1})",
                  Outcome::ArgumentError},
        FrameCase{"missing value", "main", "set_update_channel", "{}", Outcome::ArgumentError},
        FrameCase{"null for a text", "main", "open_auth", R"({"value":null})", Outcome::ArgumentError},
        FrameCase{"text true for a boolean", "main", "record_shortcut", R"({"value":"true"})", Outcome::ArgumentError},
        FrameCase{"boolean", "main", "record_shortcut", R"({"value":false})", Outcome::Body},
        FrameCase{"null shortcut", "main", "set_shortcut", R"({"value":null})", Outcome::Body},
        FrameCase{"absent shortcut", "main", "set_shortcut", "{}", Outcome::Body},
        FrameCase{"shortcut text", "main", "set_shortcut", R"({"value":"Control+K"})", Outcome::Body},
        FrameCase{"number for a shortcut", "main", "set_shortcut", R"({"value":5})", Outcome::ArgumentError},
        FrameCase{"integer height", "quick-add", "quick_height", R"({"value":120})", Outcome::Body},
        FrameCase{"fractional height", "mini-focus", "mini_height", R"({"value":99.5})", Outcome::Body},
        FrameCase{"text height", "quick-add", "quick_height", R"({"value":"120"})", Outcome::ArgumentError},
        FrameCase{"any value null", "main", "focus_snapshot", R"({"value":null})", Outcome::Body},
        FrameCase{"any value missing", "main", "capture_context", "{}", Outcome::ArgumentError},
        FrameCase{"result id only", "main", "capture_result", R"({"value":{"id":"r1"}})", Outcome::Body},
        FrameCase{"result error null", "main", "capture_result", R"({"value":{"id":"r1","error":null}})",
                  Outcome::Body},
        FrameCase{"result error text", "main", "focus_result", R"({"value":{"id":"r1","error":"No"}})", Outcome::Body},
        FrameCase{"result without id", "main", "focus_result", R"({"value":{"error":"No"}})", Outcome::ArgumentError},
        FrameCase{"result numeric id", "main", "capture_result", R"({"value":{"id":7}})", Outcome::ArgumentError},
        FrameCase{"result numeric error", "main", "capture_result", R"({"value":{"id":"r","error":5}})",
                  Outcome::ArgumentError},
        FrameCase{"result key twice", "main", "capture_result", R"({"value":{"id":"a","id":"b"}})",
                  Outcome::ArgumentError},
        FrameCase{"result as text", "main", "capture_result", R"({"value":"r1"})", Outcome::ArgumentError},
        FrameCase{"request with extra members", "main", "request",
                  R"({"value":{"id":"a","path":"/x","method":"GET","extra":[1],"body":null}})", Outcome::Body},
        FrameCase{"request without method", "main", "request", R"({"value":{"id":"a","path":"/x"}})",
                  Outcome::ArgumentError},
        FrameCase{"request with numeric body", "main", "request",
                  R"({"value":{"id":"a","path":"/x","method":"POST","body":1}})", Outcome::ArgumentError},
        FrameCase{"bad request from a panel", "mini-focus", "request", R"({"value":{"id":"a"}})",
                  Outcome::ArgumentError},
        // The argument text itself.
        FrameCase{"not json", "main", "login", "{", Outcome::ArgumentError},
        FrameCase{"trailing garbage", "main", "login", "{} x", Outcome::ArgumentError},
        FrameCase{"array argument ignored", "main", "login", "[1]", Outcome::Body},
        FrameCase{"array argument for a value", "main", "open_auth", R"(["https://x"])", Outcome::ArgumentError},
        FrameCase{"128 levels", "main", "capture_context", nested(128), Outcome::Body},
        FrameCase{"129 levels", "main", "capture_context", nested(129), Outcome::ArgumentError},
        FrameCase{"129 levels to a command without value", "main", "login", nested(129), Outcome::ArgumentError},
        FrameCase{"huge number", "main", "quick_height", R"({"value":1e999})", Outcome::ArgumentError}));

// Every command is called from all three windows with a valid argument, and must resolve only from
// its own role.
TEST_F(DispatcherTest, EveryCommandAcceptsOnlyItsOwnRole) {
  // The role each command is meant for, from the bridge objects that call it.
  const std::map<std::string, std::string> roles = {{"request", "main"},
                                                    {"cancel_request", "main"},
                                                    {"login", "main"},
                                                    {"cancel_login", "main"},
                                                    {"open_auth", "main"},
                                                    {"open_account_link", "main"},
                                                    {"appearance_set", "main"},
                                                    {"update_preferences", "main"},
                                                    {"set_update_channel", "main"},
                                                    {"update_state", "main"},
                                                    {"check_updates", "main"},
                                                    {"install_update", "main"},
                                                    {"ready_update", "main"},
                                                    {"get_shortcut", "main"},
                                                    {"set_shortcut", "main"},
                                                    {"record_shortcut", "main"},
                                                    {"capture_context", "main"},
                                                    {"capture_result", "main"},
                                                    {"focus_snapshot", "main"},
                                                    {"focus_result", "main"},
                                                    {"focus_visibility", "main"},
                                                    {"open_mini", "main"},
                                                    {"quick_context", "quick-add"},
                                                    {"quick_submit", "quick-add"},
                                                    {"quick_hide", "quick-add"},
                                                    {"quick_main", "quick-add"},
                                                    {"quick_height", "quick-add"},
                                                    {"mini_snapshot", "mini-focus"},
                                                    {"mini_action", "mini-focus"},
                                                    {"mini_hide", "mini-focus"},
                                                    {"mini_main", "mini-focus"},
                                                    {"mini_height", "mini-focus"}};
  // With equal sizes and every table name found in the map, the table and the map hold exactly the
  // same command names.
  ASSERT_EQ(command_table().size(), roles.size());
  for (const auto& spec : command_table()) {
    ASSERT_TRUE(roles.count(spec.name)) << spec.name;
    // A decodable argument for the command's value kind, so the answer depends on the sender check
    // alone.
    const auto argument = quorv::testing::valid_argument(spec.value);
    for (const char* label : {"main", "quick-add", "mini-focus"}) {
      const Answer a = call(label, spec.name, argument);
      // The label is compared as text through std::string's operator==, not as a pointer.
      const std::string expected = label == roles.at(spec.name) ? json(spec.name).dump() : "Untrusted IPC sender";
      EXPECT_EQ(a.text, expected) << spec.name << " from " << label;
    }
  }
}

TEST_F(DispatcherTest, OnlyTheWaitingCommandsRunAsTasks) {
  // The twelve commands whose run kind is Spawned; every other command in the table must be
  // Inline.
  const std::set<std::string> waiting = {"request",       "login",          "appearance_set", "set_update_channel",
                                         "check_updates", "install_update", "ready_update",   "set_shortcut",
                                         "quick_submit",  "mini_action",    "open_auth",      "open_account_link"};
  for (const auto& spec : command_table()) {
    EXPECT_EQ(spec.run == Run::Spawned, waiting.count(spec.name) == 1) << spec.name;
    // A spawned command is answered by its task, never before handle() returns.
    auto responder = std::make_shared<RecordingResponder>();
    const std::string label(spec.role);
    // The command's own role is used as the label, so every call passes the sender check and
    // reaches its body.
    dispatcher->handle({label, host.uris[label], spec.name, quorv::testing::valid_argument(spec.value)}, responder);
    // An inline command is answered before handle() returns; a spawned one has no answer until its
    // task runs.
    EXPECT_EQ(responder->answers().size(), spec.run == Run::Inline ? 1u : 0u) << spec.name;
    spawner.run_all();
    EXPECT_EQ(responder->answers().size(), 1u) << spec.name;
  }
}

TEST_F(DispatcherTest, ReadsTheWindowAddressAfreshOnEveryCall) {
  EXPECT_EQ(call("main", "login", "{}").text, R"("login")");
  // Each change to the address refuses the next call: another origin, then userinfo on the right
  // host and path, then no window at all.
  host.uris["main"] = "https://elsewhere.example/app";
  EXPECT_EQ(call("main", "login", "{}").text, "Untrusted IPC sender");
  host.uris["main"] = "app://me:pw@localhost/app";
  EXPECT_EQ(call("main", "login", "{}").text, "Untrusted IPC sender");
  host.uris.erase("main");  // the window went away
  EXPECT_EQ(call("main", "login", "{}").text, "Untrusted IPC sender");
}

// A call refused for its label or its argument is answered without the host's address ever being
// read.
TEST_F(DispatcherTest, DoesNotReadTheAddressForARefusedCall) {
  host.uri_reads = 0;
  call("quick-add", "login", "{}");
  call("main", "set_update_channel", R"({"value":1})");
  EXPECT_EQ(host.uri_reads, 0);
}

TEST_F(DispatcherTest, InlineBodiesAnswerWithTheirJsonOrTheirText) {
  // A json result resolves with its dump, and a fail() result rejects with its text.
  with_bodies({{"cancel_request", InlineBody([](const CommandCall& c) -> Result<json> {
                  if (c.text() != "sign-in") return fail("Unknown link");
                  return json{{"opened", c.text()}};
                })}});
  const Answer ok = call("main", "cancel_request", R"({"value":"sign-in"})");
  EXPECT_TRUE(ok.resolved);
  EXPECT_EQ(json::parse(ok.text), (json{{"opened", "sign-in"}}));
  const Answer refused = call("main", "cancel_request", R"({"value":"elsewhere"})");
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.text, "Unknown link");
  // The sender check still guards the new body.
  EXPECT_EQ(call("quick-add", "cancel_request", R"({"value":"sign-in"})").text, "Untrusted IPC sender");
}

TEST_F(DispatcherTest, BodiesSeeTheDecodedValue) {
  DesktopRequest seen_request;
  // Seeded with sentinel values, so a decode that left a field untouched would show up in the
  // checks.
  ResultMessage seen_result{"", "unset"};
  std::optional<std::string> seen_shortcut = "unset";
  double seen_height = 0;
  with_bodies({{"request", SpawnedBody([&](CommandCall c, std::shared_ptr<Reply> r) {
                  seen_request = c.desktop_request();
                  r->resolve(nullptr);
                })},
               {"capture_result", InlineBody([&](const CommandCall& c) -> Result<json> {
                  seen_result = c.result_message();
                  return json(nullptr);
                })},
               {"set_shortcut", SpawnedBody([&](CommandCall c, std::shared_ptr<Reply> r) {
                  seen_shortcut = c.optional_text();
                  r->resolve(nullptr);
                })},
               {"quick_height", InlineBody([&](const CommandCall& c) -> Result<json> {
                  seen_height = c.number();
                  return json(nullptr);
                })}});

  // The unknown member "x" is dropped, and the body string is handed over as text, not parsed.
  call("main", "request", R"({"value":{"method":"POST","path":"/api/todos","id":"r-1","body":"{\"a\":1}","x":true}})");
  EXPECT_EQ(seen_request.id, "r-1");
  EXPECT_EQ(seen_request.path, "/api/todos");
  EXPECT_EQ(seen_request.method, "POST");
  EXPECT_EQ(seen_request.body, std::optional<std::string>(R"({"a":1})"));
  // A null body decodes to an empty optional.
  call("main", "request", R"({"value":{"method":"GET","path":"/api/workspace","id":"r-2","body":null}})");
  EXPECT_EQ(seen_request.body, std::nullopt);

  // The extra member "more" is ignored, and a null error becomes an empty optional.
  call("main", "capture_result", R"({"value":{"id":"q","error":null,"more":1}})");
  EXPECT_EQ(seen_result.id, "q");
  EXPECT_EQ(seen_result.error, std::nullopt);
  call("main", "capture_result", R"({"value":{"id":"q","error":"Workspace changed."}})");
  EXPECT_EQ(seen_result.error, std::optional<std::string>("Workspace changed."));

  // For set_shortcut, null decodes to an empty optional; a string comes through as it is.
  call("main", "set_shortcut", R"({"value":null})");
  EXPECT_EQ(seen_shortcut, std::nullopt);
  call("main", "set_shortcut", R"({"value":"Alt+Control+K"})");
  EXPECT_EQ(seen_shortcut, std::optional<std::string>("Alt+Control+K"));

  call("quick-add", "quick_height", R"({"value":212})");
  // An integer in JSON is read as a double.
  EXPECT_DOUBLE_EQ(seen_height, 212.0);
}

TEST_F(DispatcherTest, SpawnedBodiesRunInTheirTaskAndMayAnswerFromAnotherThread) {
  std::thread::id body_thread;
  std::thread worker;
  with_bodies({{"login", SpawnedBody([&](CommandCall, std::shared_ptr<Reply> reply) {
                  body_thread = std::this_thread::get_id();
                  worker = std::thread([reply] { reply->resolve(nullptr); });
                })}});
  auto responder = std::make_shared<RecordingResponder>();
  dispatcher->handle({"main", kMainUri, "login", "{}"}, responder);
  // The body is queued rather than run, and nothing has been answered yet.
  EXPECT_EQ(spawner.pending(), 1u);
  EXPECT_TRUE(responder->answers().empty());
  spawner.run_all();
  // The answer is given on the worker thread, so the worker is joined before the responder is
  // read.
  worker.join();
  // The body itself ran on the thread that called run_all(), which here is the test thread.
  EXPECT_EQ(body_thread, std::this_thread::get_id());
  ASSERT_TRUE(responder->only());
  EXPECT_TRUE(responder->only()->resolved);
  EXPECT_EQ(responder->only()->text, "null");
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* name;
    SpawnedBody body;
    bool drop_task;
    Answer expected;
  };
  // The first answer wins and later ones are ignored. A body that never answers, or whose task is
  // dropped, is answered with "ended without an answer". A body that throws anything is answered
  // with "failed unexpectedly", naming the command in each case.
  const std::vector<Case> cases = {
      {"answers twice",
       [](CommandCall, std::shared_ptr<Reply> r) {
         r->reject("first");
         r->resolve(json(1));
         r->reject("third");
       },
       false,
       {false, "first"}},
      {"never answers",
       [](CommandCall, std::shared_ptr<Reply>) {},
       false,
       {false, "check_updates ended without an answer"}},
      {"throws",
       [](CommandCall, std::shared_ptr<Reply>) { throw std::runtime_error("boom"); },
       false,
       {false, "check_updates failed unexpectedly"}},
      {"throws a non-exception",
       [](CommandCall, std::shared_ptr<Reply>) { throw 42; },
       false,
       {false, "check_updates failed unexpectedly"}},
      {"task dropped by the runtime",
       [](CommandCall, std::shared_ptr<Reply> r) { r->resolve(nullptr); },
       true,
       {false, "check_updates ended without an answer"}},
  };
  for (const auto& c : cases) {
    // A new dispatcher for each case, so each case's body replaces the one before it.
    with_bodies({{"check_updates", c.body}});
    auto responder = std::make_shared<RecordingResponder>();
    dispatcher->handle({"main", kMainUri, "check_updates", "{}"}, responder);
    if (c.drop_task) {
      spawner.drop_all();
    } else {
      spawner.run_all();
    }
    const auto answers = responder->answers();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].resolved, c.expected.resolved) << c.name;
    EXPECT_EQ(answers[0].text, c.expected.text) << c.name;
  }
}

TEST(DispatcherWithoutRuntime, RefusesTasksItCannotStart) {
  FakeHost host;
  host.uris = {{"main", kMainUri}};
  // Without a spawner, a spawned command is rejected at once during handle().
  auto dispatcher = quorv::testing::dispatcher_with(host, nullptr, {});
  ASSERT_TRUE(dispatcher);
  auto responder = std::make_shared<RecordingResponder>();
  dispatcher->handle({"main", kMainUri, "login", "{}"}, responder);
  ASSERT_TRUE(responder->only());
  EXPECT_EQ(responder->only()->text, "login failed unexpectedly");
}

// An exception from an inline body becomes a rejection that names the command, instead of leaving
// the exception to escape handle().
TEST_F(DispatcherTest, InlineBodyThatThrowsIsRefusedNotFatal) {
  with_bodies({{"update_state", InlineBody([](const CommandCall&) -> Result<json> {
                  return json::parse("{");  // throws
                })}});
  EXPECT_EQ(call("main", "update_state", "{}").text, "update_state failed unexpectedly");
}

TEST_F(DispatcherTest, AnswersWithTextThatIsNotUtf8AreStillDelivered) {
  with_bodies({{"update_state", InlineBody([](const CommandCall&) -> Result<json> {
                  return json{{"message", std::string("bad \xFF byte")}};
                })}});
  const Answer a = call("main", "update_state", "{}");
  ASSERT_TRUE(a.resolved);
  // The invalid byte is replaced, so the answer is still valid JSON and still resolves.
  EXPECT_EQ(json::parse(a.text)["message"], "bad \xEF\xBF\xBD byte");
}

// Each command gets exactly one body, of its own run kind, from the features; anything else is
// refused when the dispatcher is built, naming the command.
TEST(DispatcherCreate, RefusesACommandWithoutExactlyOneBody) {
  // A minimal table with one inline command and one spawned command, used by every case below.
  const std::vector<CommandSpec> table = {{"look", "main", ValueKind::None, Run::Inline},
                                          {"wait", "main", ValueKind::None, Run::Spawned}};
  auto look = [] { return InlineBody([](const CommandCall&) -> Result<json> { return json("look"); }); };
  auto wait = [] { return SpawnedBody([](CommandCall, std::shared_ptr<Reply> r) { r->resolve(json("wait")); }); };
  struct Case {
    const char* name;
    std::vector<CommandSpec> table;
    std::vector<CommandBody> bodies;
    std::optional<std::string> error;  // none: built
  };
  // Each case changes one thing from the valid pairing; the expected text names the command at
  // fault and the reason.
  const std::vector<Case> cases = {
      {"one body each", table, {{"look", look()}, {"wait", wait()}}, std::nullopt},
      {"no body", table, {{"wait", wait()}}, "command look has no body"},
      {"no bodies at all", table, {}, "command look has no body"},
      {"two bodies", table, {{"look", look()}, {"wait", wait()}, {"look", look()}}, "command look has two bodies"},
      {"a body for no command",
       table,
       {{"look", look()}, {"wait", wait()}, {"peek", look()}},
       "command peek not found"},
      {"inline body for a task", table, {{"look", look()}, {"wait", InlineBody(look())}}, "wait runs as a task"},
      {"task body for an inline command", table, {{"look", SpawnedBody(wait())}, {"wait", wait()}}, "look runs inline"},
      {"empty body", table, {{"look", InlineBody{}}, {"wait", wait()}}, "look needs a body"},
      {"a name twice in the table",
       {table[0], table[1], table[0]},
       {{"look", look()}, {"wait", wait()}},
       "command look is in the table twice"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    // No spawner is needed just to build a dispatcher.
    auto built = Dispatcher::create(host, nullptr, c.table, c.bodies);
    if (!c.error) {
      EXPECT_TRUE(built) << c.name << ": " << built.error();
    } else {
      ASSERT_FALSE(built) << c.name;
      EXPECT_EQ(built.error(), *c.error) << c.name;
    }
  }
}

TEST_F(DispatcherTest, InstallsItselfAsTheHostsInvokeHandler) {
  // install() sets host.handler; calling it directly goes through the same lookup, decoding and
  // sender check.
  dispatcher->install();
  ASSERT_TRUE(host.handler);
  auto responder = std::make_shared<RecordingResponder>();
  host.handler({"quick-add", kQuickUri, "quick_hide", "{}"}, responder);
  ASSERT_TRUE(responder->only());
  EXPECT_EQ(responder->only()->text, R"("quick_hide")");
}

TEST(DecodeArgument, NamesTheCommandAndTheReason) {
  struct Case {
    ValueKind kind;
    const char* argument;
    const char* reason;
  };
  // The expected reason for each value kind; None still requires the argument to be valid JSON.
  const std::vector<Case> cases = {
      {ValueKind::Text, R"({"value":1})", "invalid type: integer `1`, expected a string"},
      {ValueKind::Text, R"({})", "missing required key value"},
      {ValueKind::Boolean, R"({"value":"true"})", "invalid type: string \"true\", expected a boolean"},
      {ValueKind::Number, R"({"value":[1]})", "invalid type: sequence, expected a number"},
      {ValueKind::ResultMessage, R"({"value":{}})", "missing field `id`"},
      {ValueKind::Any, R"({"value":{"k":1,"k":2}})", "duplicate key `k`"},
      {ValueKind::None, "nope", "the argument is not valid JSON"},
  };
  for (const auto& c : cases) {
    // Each error is the reason, prefixed with the command name passed to decode_argument.
    const auto r = decode_argument("cmd", c.kind, c.argument);
    ASSERT_FALSE(r.ok()) << c.argument;
    EXPECT_EQ(r.error(), std::string("invalid args `value` for command `cmd`: ") + c.reason);
  }
}

TEST(DecodeArgument, KeepsAnyValueWhole) {
  // An Any value is returned whole, including unknown members and nested nulls.
  const auto r = decode_argument("cmd", ValueKind::Any,
                                 R"({"value":{"workspaceId":"w","configured":true,"extra":[1,{"x":null}]}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), json::parse(R"({"workspaceId":"w","configured":true,"extra":[1,{"x":null}]})"));
}

}  // namespace
}  // namespace quorv::bridge
