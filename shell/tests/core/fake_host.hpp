#pragma once
// Fakes for dispatcher tests: a host whose windows have settable addresses, a responder that
// records its answers, a spawner that keeps tasks until the test runs them, and stand-in bodies
// for the commands a test does not look at.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/dispatcher.hpp"
#include "platform/webview_host.hpp"

namespace quorv::testing {

class FakeHost : public platform::WebviewHost {
 public:
  std::map<std::string, std::string, std::less<>> uris;  // label -> current address
  platform::InvokeHandler handler;
  mutable int uri_reads = 0;

  void post_to_ui(std::function<void()> fn) override { fn(); }
  void emit(std::string_view, std::string_view, std::string) override {}
  std::optional<std::string> window_uri(std::string_view label) const override {
    ++uri_reads;
    const auto it = uris.find(label);
    if (it == uris.end()) return std::nullopt;
    return it->second;
  }
  void set_invoke_handler(platform::InvokeHandler h) override { handler = std::move(h); }
};

struct Answer {
  bool resolved;
  std::string text;  // JSON text when resolved, the failure text when rejected
};

class RecordingResponder : public platform::Responder {
 public:
  void resolve(std::string json) override { record({true, std::move(json)}); }
  void reject(std::string text) override { record({false, std::move(text)}); }

  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::optional<Answer> only() const {
    std::lock_guard lock(mutex_);
    if (answers_.size() != 1) return std::nullopt;
    return answers_.front();
  }

 private:
  void record(Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
  }
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

class QueuedSpawner {
 public:
  std::function<void(std::function<void()>)> spawn() {
    return [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
  }
  std::size_t pending() const { return tasks_.size(); }
  void run_all() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  void drop_all() { tasks_.clear(); }

 private:
  std::deque<std::function<void()>> tasks_;
};

// An argument that the decoder of each kind accepts.
inline std::string valid_argument(bridge::ValueKind kind) {
  using bridge::ValueKind;
  switch (kind) {
    case ValueKind::None:
      return "{}";
    case ValueKind::Text:
    case ValueKind::OptionalText:
      return R"({"value":"x"})";
    case ValueKind::Boolean:
      return R"({"value":true})";
    case ValueKind::Number:
      return R"({"value":1})";
    case ValueKind::Any:
      return R"({"value":{"a":1}})";
    case ValueKind::DesktopRequest:
      return R"({"value":{"id":"a1","path":"/api/workspace","method":"GET"}})";
    case ValueKind::ResultMessage:
      return R"({"value":{"id":"r"}})";
  }
  return "{}";
}

// For each command of the table that `which` picks, a body of its run kind that answers with the
// command's name.
inline std::vector<bridge::CommandBody> answering_bodies(const std::function<bool(const std::string&)>& which) {
  using bridge::CommandCall;
  std::vector<bridge::CommandBody> bodies;
  for (const auto& spec : bridge::command_table()) {
    if (!which(spec.name)) continue;
    if (spec.run == bridge::Run::Inline) {
      bodies.push_back({spec.name, bridge::InlineBody([name = spec.name](const CommandCall&) {
                          return Result<nlohmann::json>(nlohmann::json(name));
                        })});
    } else {
      bodies.push_back(
          {spec.name, bridge::SpawnedBody([name = spec.name](CommandCall, std::shared_ptr<bridge::Reply> r) {
             r->resolve(nlohmann::json(name));
           })});
    }
  }
  return bodies;
}

// The table's dispatcher with the given bodies, and answering ones for every other command.
inline std::unique_ptr<bridge::Dispatcher> dispatcher_with(platform::WebviewHost& host, bridge::Dispatcher::Spawn spawn,
                                                           std::vector<bridge::CommandBody> bodies) {
  auto given = [&bodies](const std::string& name) {
    for (const auto& b : bodies) {
      if (b.name == name) return true;
    }
    return false;
  };
  for (auto& b : answering_bodies([&](const std::string& name) { return !given(name); }))
    bodies.push_back(std::move(b));
  auto built = bridge::build_dispatcher(host, std::move(spawn), std::move(bodies));
  return built ? std::move(built).value() : nullptr;
}

}  // namespace quorv::testing
