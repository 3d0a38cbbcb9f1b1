/*
 * Implements Panels, the two floating panels and their relays to the main window. Both windows are
 * created through PanelWindows on demand. Their events drive hiding quick-add after a lasting
 * focus loss, saving the mini-focus frame once a drag settles, and applying an open request merged
 * while the page loaded. Generation counters let only the latest timer of a burst act. A capture
 * or focus action takes its Slot, is stored as a Waiter by id and is emitted to the main window.
 * It then ends once, through the answer, the send error or the reply time-out, whichever removes
 * the Waiter first.
 */
#include "panels/panels.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "panels/pending_reply.hpp"
#include "panels/records.hpp"
#include "runtime/thread_check.hpp"

namespace quorv::panels {
namespace {

using nlohmann::json;
using platform::PanelEvent;

constexpr const char* kQuickAddUri = "app://localhost/app/quick-add";
constexpr const char* kMiniFocusUri = "app://localhost/app/mini-focus";
constexpr const char* kGeometryFile = "mini-focus.json";

// The centring math runs in 64 bits and is clamped to the int32 range before narrowing, so
// 3000000000 becomes 2147483647.
int clamp_to_int(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Gives an event payload: the dumped value, or the text null when the value is empty.
std::string json_or_null(const std::optional<json>& value) { return value ? value->dump() : "null"; }

}  // namespace

// ---- Windows ----

Result<void> Panels::create_quick_add_window() {
  platform::PanelSpec spec;
  spec.label = kQuickAdd;
  spec.title = c_.title;
  spec.uri = kQuickAddUri;
  spec.init_script = c_.init_script(kQuickAdd);
  spec.content = {560, 160};
  spec.resizable = false;
  spec.load_later = true;
  // Its page runs in the main window's web process: a small view costs no process of its own
  // (the mini-focus panel's too).
  spec.share_process_with = kMainLabel;
  return c_.windows.create_panel(spec, [this](PanelEvent e) { on_quick_add_event(e); });
}

void Panels::show_quick_add(std::uint32_t event_time) {
  QUORV_ASSERT_UI_THREAD();
  if (c_.preparing.load()) return;
  // The window is created on the first show; if creation fails, the show ends silently.
  if (!c_.windows.exists(kQuickAdd) && !create_quick_add_window()) return;
  c_.windows.load_page(kQuickAdd);
  // Centred anew on every show, so it follows the pointer from screen to screen.
  if (auto area = c_.windows.pointer_work_area()) {
    const auto frame = c_.windows.frame(kQuickAdd);
    // A missing frame counts as size 0, which puts the corner at the centre. With area x 1920 and
    // width 1920 and a frame 560 wide, x is 1920 + (1920 - 560) / 2 = 2600.
    const auto width = static_cast<std::int64_t>(frame ? frame->outer_width : 0);
    const auto height = static_cast<std::int64_t>(frame ? frame->outer_height : 0);
    const std::int64_t x = std::int64_t{area->x} + (std::int64_t{area->width} - width) / 2;
    const std::int64_t y = std::int64_t{area->y} + (std::int64_t{area->height} - height) / 2;
    c_.windows.move(kQuickAdd, clamp_to_int(x), clamp_to_int(y));
  }
  // A focus loss still being decided belongs to the showing before; this one may not have the
  // keyboard yet when the check runs, and would be put away at once.
  ++quick_focus_checks_;
  c_.windows.focus_panel(kQuickAdd, event_time);
  c_.host.emit(kQuickAdd, "quorv:quick-show", "null");
}

void Panels::toggle_quick_add(std::uint32_t event_time) {
  if (is_window_shown(kQuickAdd)) {
    (void)c_.windows.hide(kQuickAdd);
    return;
  }
  show_quick_add(event_time);
}

std::optional<platform::PanelSpec> Panels::mini_spec() {
  platform::PanelSpec spec;
  spec.label = kMiniFocus;
  spec.title = c_.title;
  spec.uri = kMiniFocusUri;
  spec.init_script = c_.init_script(kMiniFocus);
  spec.minimum = platform::PanelSize{280, 100};
  spec.maximum = platform::PanelSize{600, 420};
  spec.resizable = true;
  spec.share_process_with = kMainLabel;
  // Saved x, y and width together, or the default place and width together; never a mix.
  std::optional<SavedPlacement> saved;
  if (geometry_) {
    // The file may still be behind on the disk lane.
    saved = parse_mini_geometry(*geometry_);
  } else if (std::ifstream in(c_.state_dir / kGeometryFile); in) {
    std::stringstream text;
    text << in.rdbuf();
    saved = parse_mini_geometry(text.str());
  }
  // The default width and the fixed spot (1096, 24) apply when nothing is saved and no work area
  // is known.
  double width = kMiniDefaultWidth;
  std::pair<double, double> position{1096, 24};
  if (saved) {
    width = saved->width;
    position = {saved->x, saved->y};
  } else if (auto area = c_.windows.pointer_work_area()) {
    // The work area is divided by its scale into logical units, and a scale of 0 or less counts as
    // 1. The panel goes at the area's right edge, its default width plus the margin in, and the
    // margin below the top.
    const double scale = area->scale > 0 ? area->scale : 1.0;
    position = {(area->x + area->width) / scale - (kMiniDefaultWidth + kMiniEdgeMargin),
                area->y / scale + kMiniEdgeMargin};
  }
  // Only the width comes from the saved placement; the height is always 190 when the panel is
  // created.
  spec.content = {static_cast<int>(std::lround(width)), 190};
  spec.position = position;
  return spec;
}

void Panels::open_mini_focus(bool user) {
  QUORV_ASSERT_UI_THREAD();
  if (c_.preparing.load()) return;
  if (user) c_.mini.mini_suppressed.store(false);
  if (c_.windows.exists(kMiniFocus)) {
    // Built but its page still loading: the load handler takes the merged request.
    const bool loading = c_.mini.open_request.with([user](OpenRequest& request) {
      if (request == OpenRequest::None) return false;
      if (user) request = OpenRequest::User;
      return true;
    });
    if (loading) return;
    // A user call focuses the panel; an automatic call only raises it, and only when the show
    // rules allow it.
    if (user) {
      c_.windows.focus_panel(kMiniFocus);
      notify_visibility_later();
    } else if (should_show_mini()) {
      c_.windows.raise_panel(kMiniFocus);
      notify_visibility_later();
    }
    return;
  }
  // A creation under way takes the merged request when its page has loaded.
  const OpenRequest previous = c_.mini.open_request.with([user](OpenRequest& request) {
    const OpenRequest before = request;
    request = user || before == OpenRequest::User ? OpenRequest::User : OpenRequest::Automatic;
    return before;
  });
  if (previous != OpenRequest::None) return;
  auto spec = mini_spec();
  auto built = c_.windows.create_panel(*spec, [this](PanelEvent e) { on_mini_focus_event(e); });
  if (!built) {
    std::fprintf(stderr, "mini focus: %s\n", built.error().c_str());
    // Reset to None so that a later open tries creating the window again.
    c_.mini.open_request.set(OpenRequest::None);
  }
}

void Panels::apply_pending_request() {
  // The request is cleared before the call. Otherwise open_mini_focus would take the loaded window
  // for one still loading and return.
  const OpenRequest request = c_.mini.open_request.exchange(OpenRequest::None);
  if (request == OpenRequest::User) open_mini_focus(true);
  if (request == OpenRequest::Automatic) open_mini_focus(false);
}

void Panels::on_quick_add_event(PanelEvent event) {
  QUORV_ASSERT_UI_THREAD();
  switch (event) {
    case PanelEvent::CloseRequested:
      (void)c_.windows.hide(kQuickAdd);
      break;
    case PanelEvent::FocusLost: {
      // Decided a moment later: a key grab or a window mapping under the pointer takes the focus
      // away for an instant and gives it back, and a click elsewhere does not.
      const auto generation = ++quick_focus_checks_;
      c_.windows.after(kFocusLossCheck, [this, generation] {
        if (generation != quick_focus_checks_) return;
        if (is_window_shown(kQuickAdd) && !c_.windows.is_focused(kQuickAdd)) (void)c_.windows.hide(kQuickAdd);
      });
      break;
    }
    case PanelEvent::MovedOrResized:
    case PanelEvent::PageLoaded:
      break;
  }
}

void Panels::on_mini_focus_event(PanelEvent event) {
  QUORV_ASSERT_UI_THREAD();
  switch (event) {
    case PanelEvent::MovedOrResized: {
      const auto frame = c_.windows.frame(kMiniFocus);
      if (!frame) return;
      const double scale = frame->scale > 0 ? frame->scale : 1.0;
      // The frame is kept in logical units and saved only by the timer of the last move. Moves at
      // 0, 100 and 200 ms give a single save at 600 ms.
      geometry_ = mini_geometry_json(frame->x / scale, frame->y / scale, frame->width / scale, frame->height / scale);
      geometry_unsaved_ = true;
      const auto token = geometry_generation_.bump();
      c_.windows.after(kGeometrySaveDelay, [this, token] {
        if (geometry_generation_.is_current(token)) save_geometry();
      });
      break;
    }
    case PanelEvent::CloseRequested:
      hide_mini_focus(true);
      break;
    case PanelEvent::PageLoaded:
      apply_pending_request();
      break;
    case PanelEvent::FocusLost:
      break;  // the mini-focus panel stays up when it loses focus
  }
}

void Panels::save_geometry() {
  QUORV_ASSERT_UI_THREAD();
  // Returns when nothing changed since the last queued write, so the destructor writes only a
  // frame whose timer has not fired.
  if (!geometry_unsaved_ || !geometry_) return;
  geometry_unsaved_ = false;
  c_.write_state_file(c_.state_dir / kGeometryFile, *geometry_);
}

Panels::~Panels() { save_geometry(); }

void Panels::fit_window_height(std::string_view label, double value, double minimum, double maximum) {
  QUORV_ASSERT_UI_THREAD();
  if (!c_.windows.exists(label)) return;
  const auto frame = c_.windows.frame(label);
  // A scale of 0 or less counts as 1. A missing frame counts as height and width 0, and the window
  // is resized only when fitted_height gives a target.
  const double scale = frame && frame->scale > 0 ? frame->scale : 1.0;
  const double current = frame ? frame->height / scale : 0;
  if (auto target = fitted_height(value, minimum, maximum, current)) {
    c_.windows.resize(label, frame ? frame->width / scale : 0, *target);
  }
}

bool Panels::is_window_shown(std::string_view label) { return c_.windows.is_shown(label); }

// ---- Mini-focus rules ----

void Panels::schedule_mini_focus_check() {
  // hide_mini_focus also bumps this generation, which cancels a pending check.
  const auto generation = c_.mini.mini_generation.bump();
  c_.windows.after(kMiniRecheckDelay, [this, generation] {
    // Only the last event of a burst decides.
    if (!c_.mini.mini_generation.is_current(generation)) return;
    if (should_show_mini() && !is_window_shown(kMiniFocus)) open_mini_focus(false);
  });
}

bool Panels::should_show_mini() {
  // The panel shows itself only when the user has not hidden it, the main window exists without
  // the focus, and the snapshot shows a task.
  if (c_.mini.mini_suppressed.load()) return false;
  if (!c_.windows.exists(kMainLabel) || c_.windows.is_focused(kMainLabel)) return false;
  return snapshot_shows_task(c_.mini.focus_snapshot.get());
}

void Panels::hide_mini_focus(bool user) {
  // A user's hide blocks automatic showing until a user open, or until focus_snapshot finds the
  // active pass changed.
  if (user) c_.mini.mini_suppressed.store(true);
  c_.mini.mini_generation.bump();
  if (c_.windows.exists(kMiniFocus)) (void)c_.windows.hide(kMiniFocus);
  emit_focus_visibility();
}

json Panels::focus_visibility() {
  // suspended is always false here.
  return json{{"main", is_window_shown(kMainLabel)}, {"mini", is_window_shown(kMiniFocus)}, {"suspended", false}};
}

void Panels::emit_focus_visibility() { c_.host.emit(kMainLabel, "quorv:focus-visibility", focus_visibility().dump()); }

void Panels::notify_visibility_later() {
  c_.windows.after(kVisibilityDelay, [this] { emit_focus_visibility(); });
}

// ---- Quick add commands ----

Result<json> Panels::quick_hide() {
  if (auto hidden = c_.windows.hide(kQuickAdd); !hidden) return fail(hidden.error());
  return json(nullptr);
}

Result<json> Panels::quick_main() {
  (void)c_.windows.hide(kQuickAdd);
  c_.show_main_window();
  return json(nullptr);
}

// A null value clears the context. A value that is neither null nor a valid context is ignored,
// and the call still succeeds.
Result<json> Panels::capture_context(const json& value) {
  if (value.is_null()) {
    c_.host.emit(kQuickAdd, "quorv:quick-context", "null");
    c_.quick.capture_context.set(std::nullopt);
  } else if (is_capture_context(value)) {
    c_.host.emit(kQuickAdd, "quorv:quick-context", value.dump());
    c_.quick.capture_context.set(value);
    // quick_load_queued_ is never reset, so only the first valid context schedules the delayed
    // page load.
    if (!quick_load_queued_) {
      quick_load_queued_ = true;
      c_.windows.after(kQuickAddLoadDelay, [this] { c_.windows.load_page(kQuickAdd); });
    }
  }
  return json(nullptr);
}

json Panels::quick_context() {
  auto context = c_.quick.capture_context.get();
  return context ? *context : json(nullptr);
}

void Panels::quick_submit(const json& value, Done done) {
  // Checks run in this order: the payload is cleaned, the slot is taken, then the destination and
  // the main window are checked.
  auto cleaned = clean_submission(value);
  if (!cleaned) return done(fail(cleaned.error()));
  // The busy check and taking the slot are one step: of two submissions at once, one is relayed.
  auto begun = try_begin_pending_reply(capture_request_, c_.handoff, c_.preparing);
  if (!begun) return done(fail(kCaptureBusy));
  auto& [id, receiver] = *begun;
  if (!destination_matches(c_.quick.capture_context.get(), *cleaned) || !c_.host.window_uri(kMainLabel)) {
    // The slot is released on refusal, so the next submission can take it.
    drop_pending_reply(capture_request_, id);
    return done(fail(kWorkspaceChanged));
  }
  relay(capture_request_, std::move(id), std::move(receiver), "quorv:capture", std::move(*cleaned), kCaptureFallback,
        std::move(done));
}

struct Panels::Waiter {
  Slot* slot;
  std::unique_ptr<Receiver> receiver;
  const char* fallback;
  Done done;
};

void Panels::relay(Slot& slot, std::string id, Receiver receiver, const char* event, json request, const char* fallback,
                   Done done) {
  // The id goes both into the payload and into the waiters key, which lets the answer find its
  // Waiter.
  request["id"] = id;
  auto waiter = std::make_shared<Waiter>(
      Waiter{&slot, std::make_unique<Receiver>(std::move(receiver)), fallback, std::move(done)});
  // The Waiter is registered before the emit is posted and the timer is set, so a send error or an
  // early answer always finds it.
  waiters_.with([&](auto& waiting) { waiting[id] = std::move(waiter); });
  c_.host.post_to_ui([this, id, event, payload = request.dump()]() mutable {
    c_.host.emit_to(kMainLabel, event, std::move(payload), [this, id](Result<void> sent) {
      if (!sent) fail_send(id, sent.error());
    });
  });
  // The timer is always set; if the answer has come first, finish finds no Waiter and returns.
  c_.windows.after(c_.reply_timeout, [this, id] { finish(id, true); });
}

void Panels::fail_send(const std::string& id, std::string error) {
  std::shared_ptr<Waiter> waiter;
  waiters_.with([&](auto& waiting) {
    if (auto it = waiting.find(id); it != waiting.end()) {
      waiter = std::move(it->second);
      waiting.erase(it);
    }
  });
  if (!waiter) return;
  // The main window never saw the request: free the panel at once with the send error.
  drop_pending_reply(*waiter->slot, id);
  waiter->done(fail(std::move(error)));
}

void Panels::finish(const std::string& id, bool timed_out) {
  std::shared_ptr<Waiter> waiter;
  // The Waiter is taken under the lock, so only one of the answer, the time-out and the send error
  // calls done.
  waiters_.with([&](auto& waiting) {
    if (auto it = waiting.find(id); it != waiting.end()) {
      waiter = std::move(it->second);
      waiting.erase(it);
    }
  });
  if (!waiter) return;  // already answered, timed out or never sent
  // On a time-out the slot is emptied first, so an answer after this point is dropped; an answer
  // already sent is in the receiver and counts.
  if (timed_out) drop_pending_reply(*waiter->slot, id);
  // The outcome is read with a zero wait, because the answer or the time-out has already arrived
  // by this point.
  waiter->done(
      await_pending_reply(*waiter->slot, id, *waiter->receiver, waiter->fallback, std::chrono::milliseconds(0)));
}

void Panels::capture_result(const bridge::ResultMessage& message) {
  // Only an answer that takes this panel's own request finishes it: a mini-focus id completes nothing.
  if (complete_pending_reply(capture_request_, message)) finish(message.id, false);
}

// ---- Mini-focus commands ----

Result<json> Panels::focus_snapshot(const json& value) {
  std::optional<json> snapshot;
  if (!value.is_null()) snapshot = value;
  // An open-focus left pending by mini_main is sent once, as soon as a snapshot exists.
  if (snapshot && c_.mini.open_focus_pending.exchange(false)) c_.host.emit(kMainLabel, "quorv:open-focus", "null");
  c_.host.emit(kMiniFocus, "quorv:mini-snapshot", json_or_null(snapshot));
  const auto previous = c_.mini.focus_snapshot.exchange(snapshot);
  // The user's hide holds only while the same pass stays in focus or crossed.
  const auto now = active_pass_id(snapshot);
  // Pass A followed by A keeps the user's hide; A followed by B, or A followed by no pass, lifts
  // it.
  if (!now || now != active_pass_id(previous)) c_.mini.mini_suppressed.store(false);
  schedule_mini_focus_check();
  return json(nullptr);
}

json Panels::mini_snapshot() {
  auto snapshot = c_.mini.focus_snapshot.get();
  return snapshot ? *snapshot : json(nullptr);
}

Result<json> Panels::mini_hide() {
  hide_mini_focus(true);
  return json(nullptr);
}

Result<json> Panels::mini_main() {
  // The flag is set before the show. If there is no snapshot yet, it stays set and focus_snapshot
  // sends the event later.
  c_.mini.open_focus_pending.store(true);
  c_.show_main_window();
  if (c_.mini.focus_snapshot.get() && c_.mini.open_focus_pending.exchange(false)) {
    c_.host.emit(kMainLabel, "quorv:open-focus", "null");
  }
  // Not a user hide, so automatic showing stays allowed.
  hide_mini_focus(false);
  return json(nullptr);
}

void Panels::mini_action(const json& value, Done done) {
  auto action = decode_focus_action(value);
  if (!action) return done(fail(action.error()));
  const auto snapshot = c_.mini.focus_snapshot.get();
  if (snapshot_busy(snapshot)) return done(fail(kFocusBusy));
  auto begun = try_begin_pending_reply(focus_request_, c_.handoff, c_.preparing);
  if (!begun) return done(fail(kFocusBusy));
  auto& [id, receiver] = *begun;
  // Every refusal after the slot is taken releases the slot before reporting the error.
  auto refuse = [&](std::string text) {
    drop_pending_reply(focus_request_, id);
    done(fail(std::move(text)));
  };
  if (auto matches = check_against_snapshot(*action, snapshot); !matches) return refuse(matches.error());
  if (!c_.host.window_uri(kMainLabel)) return refuse(kReconnect);
  relay(focus_request_, std::move(id), std::move(receiver), "quorv:focus-action", serialize_focus_action(*action),
        kFocusFallback, std::move(done));
}

void Panels::focus_result(const bridge::ResultMessage& message) {
  if (complete_pending_reply(focus_request_, message)) finish(message.id, false);
}

bool Panels::replies_idle() const {
  // Idle means neither slot holds a request waiting for its answer.
  return !pending_reply_busy(capture_request_) && !pending_reply_busy(focus_request_);
}

}  // namespace quorv::panels
