// The invoke bridge: a page's call reaches the application's handler with its window and address,
// and is answered exactly once on the GTK thread.
#include <jsc/jsc.h>

#include <atomic>

#include "platform/desktop_app_gtk.hpp"

namespace quorv::platform {

// The rejection text when no handler is set: command "open" gives "Command open not found".
std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

namespace {

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const {
    if (r) webkit_script_message_reply_unref(r);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Answers one page invoke exactly once. The WebKit objects are touched only on the GTK thread.
class WebkitResponder final : public Responder {
 public:
  // Takes its own references on the reply and the JS context, so both outlive the signal handler
  // and the call can be answered later from any thread.
  WebkitResponder(DesktopApp& app, WebKitScriptMessageReply* reply, JSCContext* js)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), js_(retain(js)) {}

  // A responder dropped without an answer still rejects, so the page's call settles.
  ~WebkitResponder() override {
    if (!answered_.exchange(true)) deliver(false, "The command ended without an answer");
  }

  // answered_ flips once: whichever of resolve, reject or the destructor gets there first
  // delivers, and the others do nothing, even across threads.
  void resolve(std::string json) override {
    if (!answered_.exchange(true)) deliver(true, std::move(json));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) deliver(false, std::move(text));
  }

 private:
  // Runs at most once because of answered_, which matters since it empties reply_ and js_. On the
  // GTK thread it sends at once; from other threads the send is posted there.
  void deliver(bool ok, std::string text) {
    // std::function needs a copyable closure; the references move into shared owners.
    std::shared_ptr<WebKitScriptMessageReply> reply(reply_.release(), ReplyUnref{});
    std::shared_ptr<JSCContext> js(js_.release(), GObjectUnref{});
    auto send = [reply, js, ok, text = std::move(text)]() {
      if (ok) {
        // Parses the answer in the page's own context: "{\"n\":1}" arrives as an object, while
        // text that is not JSON becomes a rejection.
        auto value = adopt(jsc_value_new_from_json(js.get(), text.c_str()));
        if (value) {
          webkit_script_message_reply_return_value(reply.get(), value.get());
        } else {
          webkit_script_message_reply_return_error_message(reply.get(), "The command answered invalid JSON");
        }
      } else {
        webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
      }
    };
    if (app_.on_ui_thread()) {
      send();
    } else {
      app_.post_to_ui(std::move(send));
    }
  }

  DesktopApp& app_;
  std::atomic<bool> answered_{false};
  ReplyPtr reply_;
  GObjectPtr<JSCContext> js_;
};

// An absent or non-string property gives an empty string, so a message without a command reaches
// the handler with an empty command.
std::string js_string_property(JSCValue* object, const char* name) {
  auto v = adopt(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return {};
  GCharPtr s(jsc_value_to_string(v.get()));
  return s ? std::string(s.get()) : std::string();
}

void dispatch_invoke(Window& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  DesktopApp::Impl& impl = *w.impl;
  if (!jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "Malformed invoke message");
    return;
  }
  InvokeCall call;
  call.window_label = w.label;
  {
    const char* uri = webkit_web_view_get_uri(w.view);
    call.window_uri = uri ? uri : "";
  }
  call.command = js_string_property(message, "command");
  // A missing or undefined argument, or one that cannot be turned into JSON, becomes "{}".
  if (auto arg = adopt(jsc_value_object_get_property(message, "argument")); arg && !jsc_value_is_undefined(arg.get())) {
    GCharPtr json(jsc_value_to_json(arg.get(), 0));
    call.argument_json = json ? json.get() : "{}";
  } else {
    call.argument_json = "{}";
  }

  // Window dragging is handled here and never reaches the application's handler; the page gets
  // null back at once.
  if (call.command == kStartDragCommand) {
    drag_from_strip(w);
    auto null_value = adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, null_value.get());
    return;
  }

  InvokeHandler h;
  {
    // Copied under the lock so set_invoke_handler on another thread can replace it while this call
    // runs on the copy.
    std::lock_guard lock(impl.handler_mutex);
    h = impl.handler;
  }
  if (!h) {
    webkit_script_message_reply_return_error_message(reply, command_not_found(call.command).c_str());
    return;
  }
  // The handler shares ownership of the responder; the answer goes out when it resolves or
  // rejects, or when the last owner drops it.
  auto responder = std::make_shared<WebkitResponder>(*impl.self, reply, jsc_value_get_context(message));
  h(std::move(call), std::move(responder));
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  dispatch_invoke(*static_cast<Window*>(data), message, reply);
  // TRUE tells WebKit this handler takes charge of the reply, which may be given later.
  return TRUE;
}

}  // namespace

Result<void> connect_invoke_bridge(Window& w) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w.content.get(), kInvokeHandler,
                                                                              nullptr)) {
    return fail("Cannot register the invoke handler");
  }
  // The signal's detail is the handler name registered above; &w is passed raw, so the Window must
  // outlive the connection.
  g_signal_connect(w.content.get(), (std::string("script-message-with-reply-received::") + kInvokeHandler).c_str(),
                   G_CALLBACK(on_invoke), &w);
  return {};
}

void DesktopApp::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(impl_->handler_mutex);
  impl_->handler = std::move(handler);
}

}  // namespace quorv::platform
