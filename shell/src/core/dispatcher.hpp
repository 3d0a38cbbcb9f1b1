#pragma once
// The single entry point of every page invoke(). For one call, in this order:
//   1. find the command by its exact name (unknown: "command <name> not found");
//   2. decode the argument text and the single value under "value" (malformed: an argument error
//      naming "value" and the command) - before the sender check, so a malformed call from the
//      wrong window gets the argument error;
//   3. the sender check (wrong window or not on an application page: "Untrusted IPC sender");
//   4. run the body: inline commands to completion on the GTK thread, spawned commands as a task
//      on the asynchronous runtime; the page gets the body's JSON answer or its failure text.
// Steps 1 to 3 always run on the GTK thread, where invocations arrive, so the window's address is
// read there directly.
//
// Usage (setup, on the GTK thread, before install() or at least before the first page loads):
//   std::vector<CommandBody> bodies = feature.commands();   // each feature brings its own
//   // e.g. {"cancel_request", InlineBody([&](const CommandCall& call) -> Result<nlohmann::json> {
//   //         cancel(call.text());
//   //         return nlohmann::json(nullptr);          // the page gets null
//   //       })}
//   // or   {"request", SpawnedBody([&](CommandCall call, std::shared_ptr<Reply> reply) {
//   //         reply->resolve(...);   // runs on a runtime thread; answer exactly once, now or later
//   //       })}
//   auto d = Dispatcher::create(host, spawn, command_table(), std::move(bodies));
//   if (!d) return fail(d.error());           // a command without a body, or with two
//   (*d)->install();                          // host.set_invoke_handler(...)
// The dispatcher must outlive the host's use of its handler. It keeps no state besides the table,
// which is not changed after the first invocation, and holds no lock while a body runs.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv::bridge {

// How the member "value" of the argument object is decoded.
enum class ValueKind {
  None,            // no value; the argument object is ignored
  Text,            // a JSON string
  OptionalText,    // a JSON string, or null / absent for none
  Boolean,         // true or false
  Number,          // any JSON number, read as a double
  Any,             // any JSON value (null included), passed on unchanged for the body to check
  DesktopRequest,  // {id, path, method, body?}
  ResultMessage,   // {id, error?}
};

enum class Run { Inline, Spawned };

struct CommandSpec {
  std::string name;
  std::string role;  // the window label allowed to call it: "main", "quick-add" or "mini-focus"
  ValueKind value = ValueKind::None;
  Run run = Run::Inline;
};

// The argument of `request`. Members other than these four are ignored.
struct DesktopRequest {
  std::string id;
  std::string path;
  std::string method;
  std::optional<std::string> body;  // absent or null: no body
};

// The main window's answer to a relayed panel action. An error of null counts as absent.
struct ResultMessage {
  std::string id;
  std::optional<std::string> error;
};

// One decoded invocation. `value` holds the decoded value: null for None and for an absent
// OptionalText; records normalised to their declared members (optional ones only when present).
struct CommandCall {
  std::string command;
  std::string window_label;
  nlohmann::json value;

  // Typed views of `value`; each is valid only for the command's own kind.
  const std::string& text() const { return value.get_ref<const std::string&>(); }
  std::optional<std::string> optional_text() const {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
  }
  bool boolean() const { return value.get<bool>(); }
  double number() const { return value.get<double>(); }
  bridge::DesktopRequest desktop_request() const;
  bridge::ResultMessage result_message() const;
};

// Answers one page call exactly once, from any thread. Later answers are ignored; a reply dropped
// without an answer rejects, so the page's promise never hangs.
class Reply {
 public:
  Reply(std::string command, std::shared_ptr<platform::Responder> responder);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void resolve(const nlohmann::json& answer);
  void reject(std::string text);
  // Resolves with the value or rejects with the error text.
  void answer(const Result<nlohmann::json>& result);
  bool answered() const { return answered_.load(); }

 private:
  bool claim();

  std::string command_;
  std::shared_ptr<platform::Responder> responder_;
  std::atomic<bool> answered_{false};
};

using InlineBody = std::function<Result<nlohmann::json>(const CommandCall&)>;
using SpawnedBody = std::function<void(CommandCall, std::shared_ptr<Reply>)>;

// A feature's body for one command, named as the command table names it; its kind matches the
// command's run kind.
struct CommandBody {
  std::string name;
  std::variant<InlineBody, SpawnedBody> body;
};

// Texts the page sees when the frame itself refuses a call. The web application never relies on
// the wording of the first two.
std::string not_found_text(std::string_view command);
std::string argument_error_text(std::string_view command, std::string_view reason);

// Arguments nested deeper than this are argument errors.
inline constexpr std::size_t kMaxArgumentDepth = 128;

// Decodes the argument text for a command whose value is of the given kind. Fails with the
// argument error text. Exposed for tests and for callers that decode stored values the same way.
Result<nlohmann::json> decode_argument(std::string_view command, ValueKind kind, std::string_view argument_json);

class Dispatcher {
 public:
  using Spawn = std::function<void(std::function<void()>)>;

  // A dispatcher for exactly the commands of the table, each answered by the one body given for
  // it. Fails, naming the command, when a command has no body or two, or when a body is empty,
  // names no command of the table or is of the other run kind. spawn runs a task on the
  // asynchronous runtime; a task it drops unrun rejects its call.
  static Result<std::unique_ptr<Dispatcher>> create(platform::WebviewHost& host, Spawn spawn,
                                                    std::span<const CommandSpec> table,
                                                    std::vector<CommandBody> bodies);

  const CommandSpec* find(std::string_view name) const;

  // Handles one page call on the GTK thread; answers it exactly once (now, or later from the
  // spawned task). Returns whether the name was a known command.
  bool handle(platform::InvokeCall call, std::shared_ptr<platform::Responder> responder);

  // The handler for WebviewHost::set_invoke_handler; install() sets it on the host.
  platform::InvokeHandler invoke_handler();
  void install();

 private:
  struct Entry {
    CommandSpec spec;
    InlineBody inline_body;
    SpawnedBody spawned_body;
  };

  Dispatcher(platform::WebviewHost& host, Spawn spawn, std::map<std::string, Entry, std::less<>> commands);

  platform::WebviewHost& host_;
  Spawn spawn_;
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace quorv::bridge
