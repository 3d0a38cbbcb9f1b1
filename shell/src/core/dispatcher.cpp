/*
 * Turns each invoke call from a page into a command run. It looks the command up, parses and
 * decodes the JSON argument by the command's value kind, checks that the calling window has the
 * command's role, then runs the body inline or hands it to the spawn function. Parsing goes
 * through a SAX builder that refuses deep nesting, duplicate keys, non-finite numbers and binary
 * data as they are met. Every answer goes through a Reply, which lets only the first resolve or
 * reject reach the responder and rejects on destruction if none did.
 */
#include "core/dispatcher.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "runtime/thread_check.hpp"
#include "security/sender.hpp"

namespace quorv::bridge {
namespace {

using nlohmann::json;

// Builds the argument value while parsing, refusing what a page's JSON.stringify never makes and
// what could hurt the shell: nesting deeper than kMaxArgumentDepth, a key given twice in one
// object, numbers outside the range of a double.
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit members only destroy json values.
class ArgumentBuilder : public nlohmann::json_sax<json> {
 public:
  // This is the parsed value, to be used only when the parse succeeded.
  json root;
  // Set by refuse or by parse_error; parse_error keeps a reason already set.
  std::string reason;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  // Only floats can be infinite or NaN. A literal too large for a double, such as 1e400, arrives
  // here as infinity and is refused.
  bool number_float(number_float_t v, const string_t&) override {
    if (!std::isfinite(v)) return refuse("number out of range");
    return put(v);
  }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return refuse("binary data"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  // Keys are checked against the object being filled, so {"a":1,"a":2} is refused instead of
  // keeping one of the values.
  bool key(string_t& k) override {
    if (stack_.back()->contains(k)) return refuse("duplicate key `" + k + "`");
    // The key is held until the callback for its value places that value.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (reason.empty()) reason = "the argument is not valid JSON";
    return false;
  }

 private:
  bool refuse(std::string why) {
    reason = std::move(why);
    return false;
  }
  // Puts a value where the parse currently is and returns its address so that a container can be
  // pushed on the stack. The value goes to the root when nothing is open, to the end of an open
  // array, or to the slot of the last key in an open object.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      // A later push to this same array may move its elements. By then, though, any container
      // placed here has been closed and popped, so no stale address stays on the stack.
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    // Depth counts open containers: with kMaxArgumentDepth containers already open, one more is
    // refused.
    if (stack_.size() >= kMaxArgumentDepth) return refuse("nested too deeply");
    // The container is placed in its parent first and then tracked by address, so its members are
    // built in place.
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    // The parser pairs each end with an earlier start, so the stack is not empty here.
    stack_.pop_back();
    return true;
  }

  // Holds the addresses of the open containers, innermost last; each one points into root or into
  // a container below it.
  std::vector<json*> stack_;
  std::string key_;
};

// A short description of a JSON value in the decoder's words.
std::string describe(const json& v) {
  // Arrays and objects are named only by kind, so their content never enters an error text.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      // Invalid UTF-8 in the string is replaced while dumping, so describing a bad string cannot
      // throw.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For example, a 3 given where a string is expected reads "invalid type: integer `3`, expected a
// string".
std::string wrong_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Reads a required text member of a record; the reason names the member.
Result<std::string> text_member(const json& record, const char* name) {
  // Callers check is_object before calling, so find works on an object here.
  const auto it = record.find(name);
  if (it == record.end()) return fail(std::string("missing field `") + name + "`");
  if (!it->is_string()) return fail(wrong_type(*it, "a string") + " for field `" + name + "`");
  return it->get<std::string>();
}

// An optional text member: absent or null is none.
Result<std::optional<std::string>> optional_text_member(const json& record, const char* name) {
  const auto it = record.find(name);
  // Absent and null both mean none. For example, {"id":"a","error":null} decodes with no error
  // member.
  if (it == record.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(wrong_type(*it, "a string") + " for field `" + name + "`");
  return std::optional<std::string>(it->get<std::string>());
}

Result<json> decode_value(ValueKind kind, const json* v) {
  // OptionalText is handled before the missing check, so a missing or null value counts as none
  // only for this kind.
  if (kind == ValueKind::OptionalText && (v == nullptr || v->is_null())) return json(nullptr);
  // A missing value key fails every remaining kind.
  if (v == nullptr) return fail("missing required key value");
  switch (kind) {
    case ValueKind::None:
      return json(nullptr);
    case ValueKind::Text:
    case ValueKind::OptionalText:
      if (!v->is_string()) return fail(wrong_type(*v, "a string"));
      return *v;
    case ValueKind::Boolean:
      if (!v->is_boolean()) return fail(wrong_type(*v, "a boolean"));
      return *v;
    case ValueKind::Number:
      if (!v->is_number()) return fail(wrong_type(*v, "a number"));
      // Integers and floats are both accepted and stored as a double; for example, 120 becomes
      // 120.0.
      return json(v->get<double>());
    case ValueKind::Any:
      return *v;
    case ValueKind::DesktopRequest: {
      if (!v->is_object()) return fail(wrong_type(*v, "struct DesktopRequest"));
      json out = json::object();
      // Only these members are copied, so any extra members the page sends are dropped.
      for (const char* name : {"id", "path", "method"}) {
        auto member = text_member(*v, name);
        if (!member) return fail(member.error());
        out[name] = std::move(member.value());
      }
      auto body = optional_text_member(*v, "body");
      if (!body) return fail(body.error());
      // A null or absent body leaves no body key, which desktop_request reads as no body.
      if (*body) out["body"] = std::move(**body);
      return out;
    }
    case ValueKind::ResultMessage: {
      if (!v->is_object()) return fail(wrong_type(*v, "struct ResultMessage"));
      json out = json::object();
      auto id = text_member(*v, "id");
      if (!id) return fail(id.error());
      out["id"] = std::move(id.value());
      auto error = optional_text_member(*v, "error");
      if (!error) return fail(error.error());
      if (*error) out["error"] = std::move(**error);
      return out;
    }
  }
  // This is reached only with a kind value outside the enumerators.
  return fail("unknown value kind");
}

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string not_found_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string argument_error_text(std::string_view command, std::string_view reason) {
  return "invalid args `value` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<json> decode_argument(std::string_view command, ValueKind kind, std::string_view argument_json) {
  // Every argument is parsed, even one that is ignored, so malformed calls are refused alike.
  ArgumentBuilder builder;
  // The final true requires the whole input to be one value with nothing after it.
  const bool parsed = json::sax_parse(argument_json.begin(), argument_json.end(), &builder,
                                      nlohmann::detail::input_format_t::json, true);
  if (!parsed) {
    return fail(
        argument_error_text(command, builder.reason.empty() ? "the argument is not valid JSON" : builder.reason));
  }
  if (kind == ValueKind::None) return json(nullptr);
  const json* value = nullptr;
  // The value is read from the value key of an object argument. A non-object, or an object without
  // that key, gives a null pointer, which decode_value treats as missing. So {"value":null} gives
  // null for OptionalText, but {} fails for Text.
  if (builder.root.is_object()) {
    const auto it = builder.root.find("value");
    if (it != builder.root.end()) value = &*it;
  }
  auto decoded = decode_value(kind, value);
  if (!decoded) return fail(argument_error_text(command, decoded.error()));
  return decoded;
}

DesktopRequest CommandCall::desktop_request() const {
  // at() and get() throw on a missing or non-string member. This is only valid for a value decoded
  // by the DesktopRequest branch, which guarantees id, path and method as strings.
  DesktopRequest r{value.at("id").get<std::string>(), value.at("path").get<std::string>(),
                   value.at("method").get<std::string>(), std::nullopt};
  if (const auto it = value.find("body"); it != value.end()) r.body = it->get<std::string>();
  return r;
}

ResultMessage CommandCall::result_message() const {
  // Like desktop_request, this relies on the ResultMessage branch having guaranteed a string id.
  ResultMessage r{value.at("id").get<std::string>(), std::nullopt};
  if (const auto it = value.find("error"); it != value.end()) r.error = it->get<std::string>();
  return r;
}

Reply::Reply(std::string command, std::shared_ptr<platform::Responder> responder)
    : command_(std::move(command)), responder_(std::move(responder)) {}

Reply::~Reply() {
  // A reply dropped unanswered, such as by a spawned body that returns without answering, is
  // rejected, so the page's call is not left waiting.
  if (claim()) responder_->reject(command_ + " ended without an answer");
}

bool Reply::claim() {
  bool expected = false;
  // The exchange lets exactly one caller win even when a task and the destructor race; without a
  // responder, nothing is ever claimed.
  return responder_ && answered_.compare_exchange_strong(expected, true);
}

void Reply::resolve(const json& answer) {
  if (claim()) responder_->resolve(dump(answer));
}

void Reply::reject(std::string text) {
  if (claim()) responder_->reject(std::move(text));
}

void Reply::answer(const Result<json>& result) {
  if (result) {
    resolve(result.value());
  } else {
    reject(result.error());
  }
}

Dispatcher::Dispatcher(platform::WebviewHost& host, Spawn spawn, std::map<std::string, Entry, std::less<>> commands)
    : host_(host), spawn_(std::move(spawn)), commands_(std::move(commands)) {}

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(platform::WebviewHost& host, Spawn spawn,
                                                       std::span<const CommandSpec> table,
                                                       std::vector<CommandBody> bodies) {
  std::map<std::string, Entry, std::less<>> commands;
  for (const auto& spec : table) {
    // A name listed twice in the table fails before any body is matched.
    if (!commands.emplace(spec.name, Entry{spec, {}, {}}).second) {
      return fail("command " + spec.name + " is in the table twice");
    }
  }
  for (auto& [name, body] : bodies) {
    const auto it = commands.find(name);
    if (it == commands.end()) return fail(not_found_text(name));
    Entry& entry = it->second;
    // The check comes before the variant is read, so a second body of either kind is refused.
    if (entry.inline_body || entry.spawned_body) return fail("command " + name + " has two bodies");
    if (auto* inline_body = std::get_if<InlineBody>(&body)) {
      if (entry.spec.run != Run::Inline) return fail(name + " runs as a task");
      entry.inline_body = std::move(*inline_body);
    } else {
      if (entry.spec.run != Run::Spawned) return fail(name + " runs inline");
      entry.spawned_body = std::move(std::get<SpawnedBody>(body));
    }
    // A body given as an empty function leaves both members empty and is refused here.
    if (!entry.inline_body && !entry.spawned_body) return fail(name + " needs a body");
  }
  // Every command in the table must end with exactly one body.
  for (const auto& [name, entry] : commands) {
    if (!entry.inline_body && !entry.spawned_body) return fail("command " + name + " has no body");
  }
  return std::unique_ptr<Dispatcher>(new Dispatcher(host, std::move(spawn), std::move(commands)));
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  const auto it = commands_.find(name);
  // The pointer stays valid as long as the dispatcher, since map entries do not move.
  return it == commands_.end() ? nullptr : &it->second.spec;
}

bool Dispatcher::handle(platform::InvokeCall call, std::shared_ptr<platform::Responder> responder) {
  QUORV_ASSERT_UI_THREAD();
  const auto it = commands_.find(call.command);
  if (it == commands_.end()) {
    responder->reject(not_found_text(call.command));
    // Only an unknown command returns false; every other outcome, refusals included, returns true
    // after answering.
    return false;
  }
  const Entry& entry = it->second;
  // The reply is shared so a spawned task and this call can both hold it; whichever drops the last
  // copy without answering triggers the rejection.
  auto reply = std::make_shared<Reply>(entry.spec.name, std::move(responder));

  // The argument is decoded before the sender is checked, so a malformed argument is refused with
  // its decoding error even from a window without the role.
  auto value = decode_argument(entry.spec.name, entry.spec.value, call.argument_json);
  if (!value) {
    reply->reject(value.error());
    return true;
  }

  // The window URI is passed as a function, so the host is asked for it only if the check calls
  // it.
  const auto trusted = security::ensure_trusted_sender(call.window_label, entry.spec.role,
                                                       [&] { return host_.window_uri(call.window_label); });
  if (!trusted) {
    reply->reject(trusted.error());
    return true;
  }

  CommandCall decoded{entry.spec.name, std::move(call.window_label), std::move(value.value())};
  // This text is built up front so the catch blocks and the task share a fixed message, for
  // example "request failed unexpectedly".
  const std::string failed = entry.spec.name + " failed unexpectedly";
  if (entry.spec.run == Run::Inline) {
    try {
      // An exception from the body becomes a rejection; if the body had already answered, the
      // reply ignores this second answer.
      reply->answer(entry.inline_body(decoded));
    } catch (...) {
      reply->reject(failed);
    }
    return true;
  }

  if (!spawn_) {
    reply->reject(failed);  // no runtime to run the task on
    return true;
  }
  // The task captures its own copies of the body, the call and the reply, so it does not depend on
  // this entry or this frame after handle returns.
  spawn_([body = entry.spawned_body, decoded = std::move(decoded), reply, failed]() mutable {
    try {
      body(std::move(decoded), reply);
    } catch (...) {
      reply->reject(failed);
    }
  });
  return true;
}

platform::InvokeHandler Dispatcher::invoke_handler() {
  // The handler captures this, so the dispatcher must outlive the host's use of it.
  return [this](platform::InvokeCall call, std::shared_ptr<platform::Responder> responder) {
    handle(std::move(call), std::move(responder));
  };
}

void Dispatcher::install() { host_.set_invoke_handler(invoke_handler()); }

}  // namespace quorv::bridge
