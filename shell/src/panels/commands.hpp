/*
 * Turns Panels and GlobalShortcut methods into named bridge command bodies. Synchronous methods
 * become InlineBody lambdas that return a Result<json>, and methods without a value are answered
 * with JSON null. The two Panels methods that finish through a Done callback become SpawnedBody
 * relays that resolve or reject the shared Reply later. The set_shortcut command posts to the GTK
 * thread before it calls the shortcut. Every body holds Panels, GlobalShortcut and host by
 * reference, so these must outlive whatever keeps the bodies.
 */
#pragma once
// The bodies of the panels' commands and of the main window's shortcut commands. Included by the
// panels feature only.
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dispatcher.hpp"
#include "panels/panels.hpp"
#include "panels/shortcut.hpp"
#include "runtime/result.hpp"

namespace quorv::panels {

// The lower and upper bounds passed to fit_window_height with each requested height, one pair per
// panel.
inline constexpr double kQuickMinHeight = 160;
inline constexpr double kQuickMaxHeight = 480;
inline constexpr double kMiniMinHeight = 100;
inline constexpr double kMiniMaxHeight = 420;

inline std::vector<bridge::CommandBody> panel_commands(Panels& p) {
  using nlohmann::json;
  using Call = bridge::CommandCall;
  // The shared answer for commands whose Panels method returns nothing.
  auto null = [] { return Result<json>(json(nullptr)); };
  // A table of names and synchronous bodies, turned into InlineBody entries by the loop below.
  struct InlineCase {
    const char* name;
    std::function<Result<json>(const Call&)> body;
  };
  const InlineCase inline_bodies[] = {
      {"quick_hide", [&p](const Call&) { return p.quick_hide(); }},
      {"quick_main", [&p](const Call&) { return p.quick_main(); }},
      {"quick_height",
       [&p, null](const Call& call) {
         p.fit_window_height(kQuickAdd, call.number(), kQuickMinHeight, kQuickMaxHeight);
         return null();
       }},
      {"mini_height",
       [&p, null](const Call& call) {
         p.fit_window_height(kMiniFocus, call.number(), kMiniMinHeight, kMiniMaxHeight);
         return null();
       }},
      {"open_mini",
       [&p, null](const Call&) {
         p.open_mini_focus(true);
         return null();
       }},
      {"capture_context", [&p](const Call& call) { return p.capture_context(call.value); }},
      {"quick_context", [&p](const Call&) { return Result<json>(p.quick_context()); }},
      {"capture_result",
       [&p, null](const Call& call) {
         p.capture_result(call.result_message());
         return null();
       }},
      {"focus_result",
       [&p, null](const Call& call) {
         p.focus_result(call.result_message());
         return null();
       }},
      {"focus_snapshot", [&p](const Call& call) { return p.focus_snapshot(call.value); }},
      {"mini_snapshot", [&p](const Call&) { return Result<json>(p.mini_snapshot()); }},
      {"mini_hide", [&p](const Call&) { return p.mini_hide(); }},
      {"mini_main", [&p](const Call&) { return p.mini_main(); }},
      {"focus_visibility", [&p](const Call&) { return Result<json>(p.focus_visibility()); }},
  };
  std::vector<bridge::CommandBody> bodies;
  // Each std::function is copied into an InlineBody; the lambdas hold &p, so p must outlive the
  // bodies.
  for (const auto& c : inline_bodies) bodies.push_back({c.name, bridge::InlineBody(c.body)});
  // Adapts a Panels member that takes the call's JSON and a Done callback: success resolves the
  // reply with null, and failure rejects it with the error. The callback owns a shared_ptr to the
  // reply, so the reply stays alive until the Panels method completes, even after the body has
  // returned.
  auto relay = [](void (Panels::*fn)(const json&, Panels::Done), Panels& panels) {
    return [fn, &panels](const Call& call, const std::shared_ptr<bridge::Reply>& reply) {
      (panels.*fn)(call.value, [reply](const Result<void>& done) {
        if (done) {
          reply->resolve(json(nullptr));
        } else {
          reply->reject(done.error());
        }
      });
    };
  };
  bodies.push_back({"quick_submit", bridge::SpawnedBody(relay(&Panels::quick_submit, p))});
  bodies.push_back({"mini_action", bridge::SpawnedBody(relay(&Panels::mini_action, p))});
  return bodies;
}

// The main window's three shortcut commands; the key grabs run on the GTK thread.
inline std::vector<bridge::CommandBody> shortcut_commands(GlobalShortcut& shortcut, platform::WebviewHost& host) {
  using nlohmann::json;
  using Call = bridge::CommandCall;
  return {
      {"get_shortcut", bridge::InlineBody([&shortcut](const Call&) { return Result<json>(shortcut.state()); })},
      // Runs as a task because it waits for its file write; the key grabs happen on the GTK thread.
      {"set_shortcut", bridge::SpawnedBody([&shortcut, &host](Call call, std::shared_ptr<bridge::Reply> reply) {
         // optional_text is read on the calling thread and moved into the posted task together
         // with the reply, because call itself is not captured.
         host.post_to_ui([&shortcut, value = call.optional_text(), reply] {
           shortcut.set(value, [reply](const Result<json>& answer) { reply->answer(answer); });
         });
       })},
      {"record_shortcut", bridge::InlineBody([&shortcut](const Call& call) {
         // Answered inline with null; unlike set_shortcut, this command is not posted to the GTK
         // thread.
         shortcut.set_suspended(call.boolean());
         return Result<json>(json(nullptr));
       })},
  };
}

}  // namespace quorv::panels
