#pragma once
// Fakes for dispatcher tests: a host whose windows have settable addresses, a responder that
// records its answers, and a spawner that keeps tasks until the test runs them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace quorv::testing
