// Scripts into a window's page: an evaluation that hands back its value, and event deliveries
// that either may miss a window or tell whether it took them.
#include <jsc/jsc.h>

#include "platform/desktop_app_gtk.hpp"

namespace quorv::platform {

namespace {

// The body of the event delivery: event and payload arrive as arguments, never as source text.
constexpr const char* kEventDelivery =
    "const receive = globalThis[Symbol.for('quorv.event')];"
    "if (typeof receive === 'function') receive(event, payload);";

// The checked delivery fails when the page has no receiver (not loaded, or navigated away).
constexpr const char* kCheckedEventDelivery =
    "const receive = globalThis[Symbol.for('quorv.event')];"
    "if (typeof receive !== 'function') throw new Error('The window cannot take events now');"
    "receive(event, payload);";

// Carries the caller's callback across the asynchronous call: evaluate hands it to the engine as
// raw user data, and on_eval_done takes ownership back, so it is freed once, when the call
// finishes.
struct EvalRequest {
  std::function<void(Result<std::string>)> done;
};

// Turns the finished call into the caller's result: an engine error becomes a failure with its
// message, undefined becomes the text "null", and any other value becomes its JSON text. For
// example, a script that returns 3 hands back "3".
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalRequest> req(static_cast<EvalRequest*>(data));
  GError* error = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    // A failure without a GError still yields a message, so the caller always gets text with the
    // failure.
    std::string text = error ? error->message : "evaluation failed";
    if (error) g_error_free(error);
    req->done(fail(std::move(text)));
    return;
  }
  // A script that returns nothing ends in undefined, which is reported as JSON null.
  if (jsc_value_is_undefined(value.get())) {
    req->done(std::string("null"));
    return;
  }
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  req->done(std::string(json ? json.get() : "null"));
}

struct SendRequest {
  std::function<void(Result<void>)> sent;
};

// Only whether the call raised matters here. The checked delivery throws when the page has no
// receiver, and that throw arrives as the error.
void on_send_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SendRequest> req(static_cast<SendRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // The returned value is unused and is released at once.
  if (value) g_object_unref(value);
  if (error) {
    std::string text = error->message;
    g_error_free(error);
    req->sent(fail(std::move(text)));
    return;
  }
  req->sent({});
}

}  // namespace

// Fails synchronously when no window has the label; otherwise the script runs as a function body,
// and done is called later from on_eval_done.
void DesktopApp::evaluate(std::string_view label, std::string script, std::function<void(Result<std::string>)> done) {
  Window* w = impl_->find(label);
  if (!w) {
    done(fail("No window labelled " + std::string(label)));
    return;
  }
  auto req = std::make_unique<EvalRequest>(EvalRequest{std::move(done)});
  // The request is released into the call and reclaimed by on_eval_done.
  webkit_web_view_call_async_javascript_function(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_eval_done, req.release());
}

void DesktopApp::emit(std::string_view label, std::string_view event, std::string payload_json) {
  // The label, event and payload are copied into the task because the views passed in need not
  // outlive this call. An empty label reaches every window.
  post_to_ui([this, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
    for (const auto& [name, w] : impl_->windows) {
      if (!label.empty() && name != label) continue;
      // Event and payload go in as the function's named parameters, so their text is never spliced
      // into script source.
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "event", "s", event.c_str());
      g_variant_dict_insert(&args, "payload", "s", payload.c_str());
      // A window that cannot take the event (still loading, gone) just misses it.
      webkit_web_view_call_async_javascript_function(w->view, kEventDelivery, -1, g_variant_dict_end(&args), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  });
}

// Unlike emit, this does not post to the UI thread. It fails synchronously for an unknown label,
// and otherwise uses the checked delivery so that sent tells whether the page took the event.
void DesktopApp::emit_to(std::string_view label, std::string_view event, std::string payload_json,
                         std::function<void(Result<void>)> sent) {
  Window* w = impl_->find(label);
  if (!w) {
    sent(fail("No window labelled " + std::string(label)));
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // The temporary string lives only for this statement; the "s" format copies it into the
  // dictionary.
  g_variant_dict_insert(&args, "event", "s", std::string(event).c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  auto req = std::make_unique<SendRequest>(SendRequest{std::move(sent)});
  webkit_web_view_call_async_javascript_function(w->view, kCheckedEventDelivery, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, on_send_done, req.release());
}

}  // namespace quorv::platform
