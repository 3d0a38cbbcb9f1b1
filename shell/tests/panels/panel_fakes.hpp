#pragma once
// Fakes for the panels: a host that records the events sent to each window, and a desktop whose
// panels are plain records and whose timers wait until the test fires them.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/panel_windows.hpp"
#include "platform/webview_host.hpp"

namespace quorv::testing {

struct Emitted {
  std::string label;
  std::string event;
  std::string payload;
};

class RecordingHost : public platform::WebviewHost {
 public:
  std::map<std::string, std::string, std::less<>> uris;
  // Runs for every event sent, after it is recorded (the main window's side in relay tests).
  std::function<void(const Emitted&)> on_emit;
  // The error text of a checked send that the page does not take; nothing is recorded then.
  std::optional<std::string> refuse_send;

  void post_to_ui(std::function<void()> fn) override { fn(); }
  void emit(std::string_view label, std::string_view event, std::string payload) override {
    Emitted e{std::string(label), std::string(event), std::move(payload)};
    {
      std::lock_guard lock(mutex_);
      emitted_.push_back(e);
    }
    if (on_emit) on_emit(e);
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload,
               std::function<void(Result<void>)> sent) override {
    if (refuse_send) return sent(fail(*refuse_send));
    emit(label, event, std::move(payload));
    sent({});
  }
  std::optional<std::string> window_uri(std::string_view label) const override {
    auto it = uris.find(label);
    if (it == uris.end()) return std::nullopt;
    return it->second;
  }
  void set_invoke_handler(platform::InvokeHandler) override {}

  std::vector<Emitted> events(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Emitted> out;
    for (const auto& e : emitted_) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

struct FakePanel {
  platform::PanelSpec spec;
  std::function<void(platform::PanelEvent)> on_event;
  bool shown = false;
  bool focused = false;  // holds the keyboard
  int page_loads = 0;    // load_page calls that started a load (one at most)
  platform::PanelFrame frame{0, 0, 0, 0, 0, 0, 1};
  std::optional<std::pair<int, int>> moved_to;
};

class FakePanelWindows : public platform::PanelWindows {
 public:
  std::map<std::string, FakePanel, std::less<>> panels;
  int creations = 0;
  std::optional<std::string> refuse_creation;  // the error text of a refused build
  std::optional<platform::WorkArea> area;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

  // The main window is a plain window here: present, shown, focused or not.
  void add_main(bool shown, bool focused) {
    FakePanel main;
    main.spec.label = "main";
    main.shown = shown;
    main.focused = focused;
    panels["main"] = main;
  }
  // Runs the timers queued so far, in order.
  void fire_timers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& [delay, fn] : due) fn();
  }
  FakePanel* find(std::string_view label) {
    auto it = panels.find(label);
    return it == panels.end() ? nullptr : &it->second;
  }
  void send(std::string_view label, platform::PanelEvent event) { find(label)->on_event(event); }

  Result<void> create_panel(const platform::PanelSpec& spec,
                            std::function<void(platform::PanelEvent)> on_event) override {
    ++creations;
    if (refuse_creation) return fail(*refuse_creation);
    FakePanel panel;
    panel.spec = spec;
    panel.on_event = std::move(on_event);
    panel.frame = {0,
                   0,
                   static_cast<double>(spec.content.width),
                   static_cast<double>(spec.content.height),
                   static_cast<double>(spec.content.width),
                   static_cast<double>(spec.content.height),
                   1};
    panels[spec.label] = std::move(panel);
    return {};
  }
  bool exists(std::string_view label) override { return find(label) != nullptr; }
  void load_page(std::string_view label) override {
    if (auto* p = find(label); p && p->spec.load_later && p->page_loads == 0) ++p->page_loads;
  }
  std::uint32_t last_focus_time = 0;
  void focus_panel(std::string_view label, std::uint32_t event_time) override {
    last_focus_time = event_time;
    if (auto* p = find(label)) p->shown = p->focused = true;
  }
  void raise_panel(std::string_view label) override {
    if (auto* p = find(label)) p->shown = true;
  }
  Result<void> hide(std::string_view label) override {
    if (auto* p = find(label)) p->shown = p->focused = false;
    return {};
  }
  bool is_shown(std::string_view label) override { return find(label) && find(label)->shown; }
  bool is_focused(std::string_view label) override { return find(label) && find(label)->focused; }
  std::optional<platform::PanelFrame> frame(std::string_view label) override {
    if (auto* p = find(label)) return p->frame;
    return std::nullopt;
  }
  void move(std::string_view label, int x, int y) override {
    if (auto* p = find(label)) p->moved_to = {x, y};
  }
  void resize(std::string_view label, double width, double height) override {
    if (auto* p = find(label)) {
      p->frame.width = width * p->frame.scale;
      p->frame.height = height * p->frame.scale;
    }
  }
  std::optional<platform::WorkArea> pointer_work_area() override { return area; }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    timers.emplace_back(delay, std::move(fn));
  }
};

}  // namespace quorv::testing
