#pragma once
// The small interface product code uses to reach the windowing and web view engine. The GTK +
// WebKitGTK implementation lives beside it; unit tests use fakes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv::platform {

// The page side of the bridge speaks to the engine through these names:
// - invoke: window.webkit.messageHandlers[kInvokeHandler].postMessage({command, argument}) returns
//   a promise; it resolves with the parsed JSON answer or rejects with the refusal text, which
//   the bridge script turns into an Error whose message is that text.
// - events: the engine calls globalThis[Symbol.for(kEventReceiverSymbol)](event, payloadJsonText)
//   as a function with arguments (never by building script source); the bridge script defines it
//   non-writable and non-configurable.
// - kStartDragCommand is answered by the engine itself (a window move drag from the last press).
inline constexpr const char* kInvokeHandler = "quorvInvoke";
inline constexpr const char* kEventReceiverSymbol = "quorv.event";
inline constexpr const char* kStartDragCommand = "plugin:window|start_dragging";

// One call from a page's invoke(): the raw argument text is decoded by the dispatcher, not here.
struct InvokeCall {
  std::string window_label;  // "main", "quick-add" or "mini-focus"
  std::string window_uri;    // the web view's address when the call arrived
  std::string command;
  std::string argument_json;  // JSON text of the page's argument object
};

// Answers one call exactly once, from any thread; the answer reaches the page on the GTK thread.
// resolve() takes JSON text; reject() takes the text the page sees as the Error's message.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string text) = 0;
};

using InvokeHandler = std::function<void(InvokeCall, std::shared_ptr<Responder>)>;

class WebviewHost {
 public:
  virtual ~WebviewHost() = default;

  // Runs fn on the GTK thread (queued even when called from it).
  virtual void post_to_ui(std::function<void()> fn) = 0;
  // Sends a shell event to one window by label, or to every window when label is empty. The
  // payload is JSON text handed to the page as data, never spliced into script source.
  virtual void emit(std::string_view label, std::string_view event, std::string payload_json) = 0;
  // Sends an event to one window and tells whether its page took it: `sent` gets the error text
  // when the window is missing or its page could not run the delivery. Called on the GTK thread.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json,
                       std::function<void(Result<void>)> sent) {
    emit(label, event, std::move(payload_json));
    sent({});
  }
  // The current address of a window, if it exists.
  virtual std::optional<std::string> window_uri(std::string_view label) const = 0;
  // Every page invoke() of every window goes to this one handler.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
};

}  // namespace quorv::platform
