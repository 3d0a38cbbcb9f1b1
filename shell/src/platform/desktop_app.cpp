/*
 * Runs a GTK application whose windows each hold a WebKit view showing the embedded assets through
 * the app scheme. DesktopApp::Impl is the shared state: options, the asset server, the web context
 * and a map of labelled windows. Each Window is passed as raw user data to its signals and lives
 * in that map until its GTK window is destroyed. run connects startup, where the web context is
 * built before on_ready, so create_window works only from then on. Page invokes go to a
 * replaceable handler through a responder that answers exactly once, and post_to_ui brings work
 * from other threads onto the GTK thread, where the WebKit objects are used.
 */
#include "platform/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/js_heap.hpp"
#include "platform/rendering.hpp"
#include "platform/window_buttons_gtk.hpp"
#include "platform/window_chrome.hpp"
#include "runtime/thread_check.hpp"

namespace quorv::platform {

// Text used as the rejection when no invoke handler is set: "open" gives "Command open not found".
std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

namespace {

// The storage process commits local storage on a short timer of its own; after the last page
// closes, the loop keeps running that long so our exit does not take the last writes with it.
void let_storage_settle() {
  // The deadline is one second ahead on the monotonic clock, so changes to the wall clock cannot
  // stretch or cut the wait.
  const gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (g_get_monotonic_time() < settle) {
    // The iteration does not block; when nothing was pending it sleeps 5 ms, so the loop does not
    // spin hot while waiting for the deadline.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

// The body of the event delivery: event and payload arrive as arguments, never as source text.
constexpr const char* kEventDelivery =
    "const receive = globalThis[Symbol.for('quorv.event')];"
    "if (typeof receive === 'function') receive(event, payload);";

// The checked delivery fails when the page has no receiver (not loaded, or navigated away).
constexpr const char* kCheckedEventDelivery =
    "const receive = globalThis[Symbol.for('quorv.event')];"
    "if (typeof receive !== 'function') throw new Error('The window cannot take events now');"
    "receive(event, payload);";

// Deleter shared by ReplyPtr and the shared_ptr in WebkitResponder::deliver; it tolerates null, so
// a released or empty pointer is a no-op.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const {
    if (r) webkit_script_message_reply_unref(r);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Creates every missing parent, then restricts only the final directory to the owner (0700); a
// directory that already exists is accepted and gets the mode again. Errors carry the system
// message and its errno number.
Result<void> make_private_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (::chmod(dir.c_str(), 0700) != 0) {
    const int e = errno;
    return fail(std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
  }
  return {};
}

}  // namespace

// Per-window state, owned by Impl::windows; its address is the user data of the view, window and
// content-manager signals, so it must stay put until on_window_destroy erases it.
struct Window {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK (the application keeps it while it exists)
  WebKitWebView* view = nullptr;
  // Holds this window's init script and the invoke message handler; the view is built with it.
  GObjectPtr<WebKitUserContentManager> content;
  std::string uri;           // guarded by Impl::uri_mutex
  std::string deferred_uri;  // the page still to load (load_later), GTK thread
  // The last button press over the web view, for a window drag the page asks for: whether it is
  // still held, and whether it made a double click with the press before it.
  Press press;
  Press previous_press;
  bool press_held = false;
  bool press_double = false;
  // Back pointer used by signal handlers that receive only the Window.
  DesktopApp::Impl* impl = nullptr;
};

// Declaration order matters: options is initialised before assets, whose constructor reads
// options.assets and options.content_security_policy.
struct DesktopApp::Impl {
  DesktopApp* self = nullptr;
  AppOptions options;
  AssetServer assets;
  GObjectPtr<GtkApplication> app;
  GObjectPtr<WebKitWebContext> context;
  // std::less<> allows lookup by string_view without building a std::string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  // Taken for every write of Window::uri and for each insert into or erase from windows, so
  // window_uri can read the map from another thread.
  mutable std::mutex uri_mutex;
  // Guards only the handler copy; dispatch_invoke copies it under the lock and calls the copy
  // outside it.
  std::mutex handler_mutex;
  InvokeHandler handler;
  // Starts as the constructing thread and is replaced with the thread that runs the startup
  // signal.
  std::thread::id ui_thread = std::this_thread::get_id();
  std::function<Result<void>(DesktopApp&)> on_ready;
  std::function<void(DesktopApp&)> on_activate;
  // Set to 1 when setup fails; run returns it in place of the GLib status, and on_activate is
  // skipped while it is nonzero.
  int exit_status = 0;
  bool had_pages = false;  // a page may have written storage that must settle before exit

  explicit Impl(AppOptions o) : options(std::move(o)), assets(options.assets, options.content_security_policy) {}

  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // Linear scan comparing view pointers; null when no window holds that view.
  Window* find_view(WebKitWebView* view) const {
    for (const auto& [label, w] : windows) {
      if (w->view == view) return w.get();
    }
    return nullptr;
  }

  Result<void> build_context();
  void dispatch_invoke(Window& w, JSCValue* message, WebKitScriptMessageReply* reply);
};

namespace {

// Answers one page invoke exactly once. The WebKit objects are touched only on the GTK thread.
class WebkitResponder final : public Responder {
 public:
  // Takes its own references to the reply and the JS context, so both outlive the signal emission
  // that delivered the message.
  WebkitResponder(DesktopApp& app, WebKitScriptMessageReply* reply, JSCContext* js)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), js_(retain(js)) {}

  // A handler that drops the responder without answering still settles the page's call, with an
  // error.
  ~WebkitResponder() override {
    if (!answered_.exchange(true)) deliver(false, "The command ended without an answer");
  }

  // The atomic exchange lets only the first of resolve, reject or the destructor answer; later
  // calls, from any thread, do nothing.
  void resolve(std::string json) override {
    if (!answered_.exchange(true)) deliver(true, std::move(json));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) deliver(false, std::move(text));
  }

 private:
  // Runs at most once per responder because of answered_, so the owners are released only once.
  void deliver(bool ok, std::string text) {
    // std::function needs a copyable closure; the references move into shared owners.
    std::shared_ptr<WebKitScriptMessageReply> reply(reply_.release(), ReplyUnref{});
    std::shared_ptr<JSCContext> js(js_.release(), GObjectUnref{});
    auto send = [reply, js, ok, text = std::move(text)]() {
      if (ok) {
        // Parsing can fail; a null value sends an error message instead of an undefined result.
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
    // Called on the GTK thread, the answer goes out at once; from any other thread it is queued
    // with post_to_ui.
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

// Returns an empty string when the property is missing or not a string, so a message without a
// command is dispatched as the empty command.
std::string js_string_property(JSCValue* object, const char* name) {
  auto v = adopt(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return {};
  GCharPtr s(jsc_value_to_string(v.get()));
  return s ? std::string(s.get()) : std::string();
}

// Returning TRUE tells WebKit this handler takes the message; dispatch_invoke either answers the
// reply itself or hands it to a responder that keeps its own reference.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->impl->dispatch_invoke(*w, message, reply);
  return TRUE;
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // GDK's own double and triple presses repeat ours
  const Press current{event->button, event->x_root, event->y_root, event->time};
  // Fallbacks of 400 ms and 5 pixels, used if the settings do not fill them in.
  gint interval = 400, distance = 5;
  g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &interval, "gtk-double-click-distance",
               &distance, nullptr);
  // Example: a press at time 1000 and another at 1300 within the distance make a double, and
  // previous_press is cleared; a third press at 1500 is compared with the empty press and does not
  // count.
  w->press_double = is_double_press(w->previous_press, current, interval, distance);
  // A third press starts over rather than making a second double click.
  w->previous_press = w->press_double ? Press{} : current;
  w->press = current;
  w->press_held = true;
  // FALSE lets the web view still receive the press, so the page sees it and can ask for a drag.
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Only releasing the button of the recorded press clears it; releasing another button keeps a
  // held left press draggable.
  if (event->button == w->press.button) w->press_held = false;
  return FALSE;
}

// The page asked to move the window from its title strip: a double click there maximises (or
// restores), a held press drags. A press already let go starts nothing, or the window would
// follow the pointer without a button down.
void drag_from_strip(Window& w) {
  // Button 0 means no press has been recorded since the window was made.
  if (w.press.button == 0) return;
  if (w.press_double) {
    // The double is consumed, so a second request from the same click does not toggle the window
    // back.
    w.press_double = false;
    toggle_maximized(GTK_WINDOW(w.window));
    return;
  }
  if (!w.press_held) return;
  // Uses the root coordinates and timestamp of the original press, so the drag starts from where
  // the button went down.
  gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.press.button), static_cast<gint>(w.press.x),
                             static_cast<gint>(w.press.y), w.press.time);
}

// WebKit throttles the timers of a hidden page (to one a second and slower still), which would
// slow background work that must keep its pace while the window is closed to the tray.
void keep_timers_when_hidden(WebKitSettings* settings) {
  // Scans every feature WebKit reports and disables the two throttling ones by identifier; the
  // list is released afterwards.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "HiddenPageDOMTimerThrottling" || id == "DOMTimersThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// Navigations are allowed only to addresses navigation_allowed accepts, new windows are always
// refused, and responses depend on MIME support; returning FALSE for other decisions leaves them
// to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A null address is refused like any other unmatched address.
      if (uri && navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the engine cannot show would become a download.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Every download started in the context is cancelled as soon as it begins.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::lock_guard lock(w->impl->uri_mutex);
  // Written under uri_mutex so window_uri on another thread never reads a half-written string; a
  // null address is stored as empty.
  w->uri = uri ? uri : "";
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view u = uri ? uri : "";
  constexpr std::string_view kOrigin = "app://localhost";
  AssetResponse answer;
  if (!u.starts_with(kOrigin) || (u.size() > kOrigin.size() && u[kOrigin.size()] != '/')) {
    answer = AssetResponse{404, "text/plain; charset=utf-8", "Not found", {}};
  } else {
    std::string_view path = u.substr(kOrigin.size());
    path = path.substr(0, path.find_first_of("?#"));
    answer = impl->assets.serve(path);
  }
  const auto size = static_cast<gint64>(answer.body.size());
  // g_bytes_new copies the body, so the stream does not depend on answer after this handler
  // returns; the local reference is dropped once the stream holds the bytes.
  auto bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  // A null reason phrase lets the library use the standard text for the status code.
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.mime.c_str());
  // The header set replaces what set_content_type gave, so the type goes in it as well; with
  // nosniff a script or style sheet without its type would not be used.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers go in the order the response lists them: Content-Security-Policy for HTML, then
  // X-Content-Type-Options.
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  // Only the window labelled "main" is offered to an automation session; without it the handler
  // returns null.
  if (Window* w = impl->find("main")) {
    gtk_window_present(GTK_WINDOW(w->window));
    return w->view;
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  // The session reports the product name from the options.
  webkit_application_info_set_name(info, impl->options.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

// A page closing its own window is honoured only for the automation driver ending a session.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->impl->options.automation) gtk_widget_destroy(w->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  DesktopApp::Impl* impl = w->impl;
  auto it = impl->windows.find(w->label);
  // Erases only if the map entry is this very Window, and under uri_mutex; the erase frees the
  // Window, so w must not be used afterwards.
  if (it != impl->windows.end() && it->second.get() == w) {
    std::lock_guard lock(impl->uri_mutex);
    impl->windows.erase(it);
  }
}

void on_startup(GApplication*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  // Every later on_ui_thread check compares against the thread recorded here.
  impl->ui_thread = std::this_thread::get_id();
  runtime::mark_ui_thread();
  // A failed context build quits before the hold, so the application exits without windows with
  // status 1.
  if (auto r = impl->build_context(); !r) {
    g_printerr("Failed to setup app: %s\n", r.error().c_str());
    impl->exit_status = 1;
    g_application_quit(G_APPLICATION(impl->app.get()));
    return;
  }
  // The windows come and go; the application lives until it is told to quit.
  g_application_hold(G_APPLICATION(impl->app.get()));
  if (impl->on_ready) {
    // on_ready runs after the context exists, so it can create windows; failing here also sets
    // status 1 and quits.
    if (auto r = impl->on_ready(*impl->self); !r) {
      g_printerr("Failed to setup app: %s\n", r.error().c_str());
      impl->exit_status = 1;
      g_application_quit(G_APPLICATION(impl->app.get()));
    }
  }
}

void on_activate(GApplication*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  // Skipped when setup failed, so activation cannot open windows against a missing context.
  if (impl->on_activate && impl->exit_status == 0) impl->on_activate(*impl->self);
}

}  // namespace

// Both the data directory and its cache subdirectory are made owner-only before WebKit is told to
// store data there.
Result<void> DesktopApp::Impl::build_context() {
  if (auto r = make_private_dir(options.data_dir); !r) return r;
  const std::string cache_dir = options.data_dir + "/cache";
  if (auto r = make_private_dir(cache_dir); !r) return r;
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                                       "base-cache-directory", cache_dir.c_str(), nullptr));
  context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // One local application, never browsed back and forth: no page cache, the smallest memory cache.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // The app scheme is treated as a secure origin with CORS allowed, so pages served from it get
  // secure-context features and can make cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  // The handler gets this Impl as user data with no destroy notify, so the Impl must outlive the
  // context.
  webkit_web_context_register_uri_scheme(context.get(), "app", on_app_scheme, this, nullptr);
  g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

void DesktopApp::Impl::dispatch_invoke(Window& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "Malformed invoke message");
    return;
  }
  InvokeCall call;
  call.window_label = w.label;
  {
    // Read straight from the view on the GTK thread rather than from the cached Window::uri, so no
    // lock is needed.
    const char* uri = webkit_web_view_get_uri(w.view);
    call.window_uri = uri ? uri : "";
  }
  call.command = js_string_property(message, "command");
  // A missing or undefined argument becomes "{}", and so does a value jsc_value_to_json cannot
  // convert.
  if (auto arg = adopt(jsc_value_object_get_property(message, "argument")); arg && !jsc_value_is_undefined(arg.get())) {
    GCharPtr json(jsc_value_to_json(arg.get(), 0));
    call.argument_json = json ? json.get() : "{}";
  } else {
    call.argument_json = "{}";
  }

  // The drag command is handled here without the invoke handler and answered with null, so it
  // works even when no handler is set.
  if (call.command == kStartDragCommand) {
    drag_from_strip(w);
    auto null_value = adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, null_value.get());
    return;
  }

  InvokeHandler h;
  {
    std::lock_guard lock(handler_mutex);
    h = handler;
  }
  // No handler yields the "Command <name> not found" rejection straight away.
  if (!h) {
    webkit_script_message_reply_return_error_message(reply, command_not_found(call.command).c_str());
    return;
  }
  // The responder is shared so the handler may keep it and answer later from any thread; its
  // destructor answers if it never does.
  auto responder = std::make_shared<WebkitResponder>(*self, reply, jsc_value_get_context(message));
  h(std::move(call), std::move(responder));
}

// Sets the back pointer that responders and the startup and activate handlers reach through Impl.
DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

DesktopApp::~DesktopApp() = default;

std::unique_ptr<DesktopApp> DesktopApp::create(AppOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  // Before GTK starts its threads and long before the first web process is spawned.
  size_web_process_heaps();
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  // Without unique, each launch runs its own instance instead of handing over to a running one.
  if (!impl->options.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  impl->app = adopt(gtk_application_new(impl->options.application_id.c_str(), flags));
  const char* current_name = g_get_application_name();
  if (!current_name || impl->options.product_name != current_name) {
    g_set_application_name(impl->options.product_name.c_str());  // may be set once per process
  }
  return std::unique_ptr<DesktopApp>(new DesktopApp(std::move(impl)));  // NOLINT: private constructor
}

int DesktopApp::run(std::function<Result<void>(DesktopApp&)> on_ready, std::function<void(DesktopApp&)> on_activate) {
  impl_->on_ready = std::move(on_ready);
  impl_->on_activate = std::move(on_activate);
  g_signal_connect(impl_->app.get(), "startup", G_CALLBACK(platform::on_startup), impl_.get());
  g_signal_connect(impl_->app.get(), "activate", G_CALLBACK(platform::on_activate), impl_.get());
  // argv starts with a program name, followed by open arguments only when the application handles
  // open.
  std::vector<std::string> args{"quorvanel"};
  // Without an open handler the application would refuse any argument to open.
  if (g_application_get_flags(G_APPLICATION(impl_->app.get())) & G_APPLICATION_HANDLES_OPEN) {
    args.insert(args.end(), impl_->options.open_arguments.begin(), impl_->options.open_arguments.end());
  }
  // argv points into args, which must stay alive for the whole g_application_run call, and ends
  // with the terminating null.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A session ending (SIGTERM, SIGHUP) or Ctrl+C quits like the menu's Quit, so the pages close and
  // their storage is written out instead of the process dying mid-write.
  std::vector<guint> signal_sources;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(
        sig,
        [](gpointer app) -> gboolean {
          g_application_quit(G_APPLICATION(app));
          // CONTINUE keeps the source, so every later signal also asks to quit; the sources are
          // removed after the loop returns.
          return G_SOURCE_CONTINUE;
        },
        impl_->app.get()));
  }
  const int status = g_application_run(G_APPLICATION(impl_->app.get()), static_cast<int>(args.size()), argv.data());
  for (guint id : signal_sources) g_source_remove(id);
  // Windows still open at the end go before the context they use, then their storage settles.
  while (!impl_->windows.empty()) gtk_widget_destroy(impl_->windows.begin()->second->window);
  if (impl_->had_pages) let_storage_settle();
  // A setup failure status overrides the status GLib reports.
  return impl_->exit_status != 0 ? impl_->exit_status : status;
}

void DesktopApp::quit() {
  // Posted, so quit may be called from any thread.
  post_to_ui([this] { g_application_quit(G_APPLICATION(impl_->app.get())); });
}

Result<void> DesktopApp::create_window(const WindowSpec& spec) {
  // Fails until startup has built the context, and for a label already in use.
  if (!impl_->context) return fail("The web context is not ready");
  if (impl_->find(spec.label)) return fail("A window labelled " + spec.label + " already exists");

  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->impl = impl_.get();
  w->content = adopt(webkit_user_content_manager_new());
  // The init script runs in the top frame at document start, before any script of the page.
  WebKitUserScript* script = webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content.get(), script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), kInvokeHandler,
                                                                              nullptr)) {
    // On failure the new Window is dropped with its content manager before any window or signal
    // exists.
    return fail("Cannot register the invoke handler");
  }
  // The detail in the signal name limits on_invoke to messages for this handler.
  g_signal_connect(w->content.get(), (std::string("script-message-with-reply-received::") + kInvokeHandler).c_str(),
                   G_CALLBACK(on_invoke), w.get());

  // Floating reference: the window takes it when the view is added. A related view runs in that
  // view's web process (same context) and keeps its own scripts and settings.
  Window* related = spec.share_process_with.empty() ? nullptr : impl_->find(spec.share_process_with);
  if (related) {
    auto own_settings = adopt(webkit_settings_new());
    w->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "related-view", related->view, "settings", own_settings.get(), "user-content-manager",
        w->content.get(), "is-controlled-by-automation", impl_->options.automation ? TRUE : FALSE, nullptr));
  } else {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(),
                                           "user-content-manager", w->content.get(), "is-controlled-by-automation",
                                           impl_->options.automation ? TRUE : FALSE, nullptr));
  }
  if (!has_render_node()) {
    // Without a render node, hardware acceleration is turned off for this view.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  // Scripts cannot open windows on their own, the inspector is off and swipe navigation is
  // disabled.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (spec.timers_when_hidden) keep_timers_when_hidden(settings);

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "notify::uri", G_CALLBACK(on_uri_changed), w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w.get());
  g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_button_release), w.get());

  w->window = gtk_application_window_new(impl_->app.get());
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  // The requested size is clipped to the primary work area before becoming the default size.
  const Size size = fit_within(Size{spec.width, spec.height}, primary_work_area());
  gtk_window_set_default_size(GTK_WINDOW(w->window), size.width, size.height);
  // A positive title strip wraps the view with window buttons; otherwise the view fills the
  // window.
  if (spec.title_strip > 0) {
    gtk_container_add(GTK_CONTAINER(w->window),
                      wrap_with_window_buttons(GTK_WINDOW(w->window), w->view, w->content.get(), spec.title_strip));
  } else {
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  }
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w.get());

  Window* raw = w.get();
  // Marks that run must let storage settle before exit.
  impl_->had_pages = true;
  {
    // The map insert takes uri_mutex because window_uri reads the map from other threads.
    std::lock_guard lock(impl_->uri_mutex);
    impl_->windows.emplace(spec.label, std::move(w));
  }
  // With load_later, the address waits in deferred_uri until load_page.
  if (spec.load_later) {
    raw->deferred_uri = spec.uri;
  } else {
    webkit_web_view_load_uri(raw->view, spec.uri.c_str());
  }
  gtk_widget_show(GTK_WIDGET(raw->view));
  // A window that is not visible stays hidden while its page loads.
  if (spec.visible) gtk_window_present(GTK_WINDOW(raw->window));
  return {};
}

bool DesktopApp::present_window(std::string_view label) {
  Window* w = impl_->find(label);
  // Returns false for an unknown label.
  if (!w) return false;
  gtk_window_present(GTK_WINDOW(w->window));
  return true;
}

bool DesktopApp::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

void DesktopApp::load_page(std::string_view label) {
  Window* w = impl_->find(label);
  // Does nothing for an unknown label or when no load is pending, so a second call does not reload
  // the page.
  if (!w || w->deferred_uri.empty()) return;
  const std::string uri = std::move(w->deferred_uri);
  // Cleared explicitly, since a moved-from string is not guaranteed to be empty.
  w->deferred_uri.clear();
  webkit_web_view_load_uri(w->view, uri.c_str());
}

void* DesktopApp::native_application() const { return impl_->app.get(); }

// Gives the GtkWidget of the window as an untyped pointer, or null for an unknown label.
void* DesktopApp::native_window(std::string_view label) const {
  Window* w = impl_->find(label);
  return w ? w->window : nullptr;
}

namespace {
struct EvalRequest {
  std::function<void(Result<std::string>)> done;
};

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the request leaked into the async call, so done runs once and the request is freed.
  std::unique_ptr<EvalRequest> req(static_cast<EvalRequest*>(data));
  GError* error = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    std::string text = error ? error->message : "evaluation failed";
    if (error) g_error_free(error);
    req->done(fail(std::move(text)));
    return;
  }
  // An undefined result and a value jsc_value_to_json cannot convert both come back as the JSON
  // text "null".
  if (jsc_value_is_undefined(value.get())) {
    req->done(std::string("null"));
    return;
  }
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  req->done(std::string(json ? json.get() : "null"));
}
}  // namespace

void DesktopApp::evaluate(std::string_view label, std::string script, std::function<void(Result<std::string>)> done) {
  Window* w = impl_->find(label);
  if (!w) {
    // An unknown label is answered synchronously, before the function returns.
    done(fail("No window labelled " + std::string(label)));
    return;
  }
  auto req = std::make_unique<EvalRequest>(EvalRequest{std::move(done)});
  // The script is run as a function body with no arguments, so only a "return" in it gives a
  // result other than null.
  webkit_web_view_call_async_javascript_function(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_eval_done, req.release());
}

std::thread::id DesktopApp::ui_thread() const { return impl_->ui_thread; }

void DesktopApp::post_to_ui(std::function<void()> fn) {
  using Fn = std::function<void()>;
  auto boxed = std::make_unique<Fn>(std::move(fn));
  // The idle source runs the function once (REMOVE), and the destroy notify frees the box,
  // including when the source goes away before running.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { std::unique_ptr<Fn> owned(static_cast<Fn*>(data)); });
}

void DesktopApp::emit(std::string_view label, std::string_view event, std::string payload_json) {
  // Everything is copied into the closure because it runs later on the GTK thread, where the
  // windows map is read.
  post_to_ui([this, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
    for (const auto& [name, w] : impl_->windows) {
      // An empty label sends the event to every window.
      if (!label.empty() && name != label) continue;
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      // Event and payload travel as call arguments, so neither is ever parsed as script text.
      g_variant_dict_insert(&args, "event", "s", event.c_str());
      g_variant_dict_insert(&args, "payload", "s", payload.c_str());
      // A window that cannot take the event (still loading, gone) just misses it.
      webkit_web_view_call_async_javascript_function(w->view, kEventDelivery, -1, g_variant_dict_end(&args), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  });
}

namespace {
struct SendRequest {
  std::function<void(Result<void>)> sent;
};

void on_send_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SendRequest> req(static_cast<SendRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // The returned value is unused and only released; success depends on the error alone.
  if (value) g_object_unref(value);
  if (error) {
    std::string text = error->message;
    g_error_free(error);
    // A page without a receiver makes the checked delivery throw, and its message reaches sent as
    // the failure.
    req->sent(fail(std::move(text)));
    return;
  }
  req->sent({});
}
}  // namespace

void DesktopApp::emit_to(std::string_view label, std::string_view event, std::string payload_json,
                         std::function<void(Result<void>)> sent) {
  Window* w = impl_->find(label);
  if (!w) {
    // An unknown label fails at once through sent, before any script runs.
    sent(fail("No window labelled " + std::string(label)));
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "event", "s", std::string(event).c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  auto req = std::make_unique<SendRequest>(SendRequest{std::move(sent)});
  webkit_web_view_call_async_javascript_function(w->view, kCheckedEventDelivery, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, on_send_done, req.release());
}

std::optional<std::string> DesktopApp::window_uri(std::string_view label) const {
  // The lock is held across both the lookup and the copy, because map inserts and erases take it
  // too.
  std::lock_guard lock(impl_->uri_mutex);
  Window* w = impl_->find(label);
  // Unknown labels give nothing; a known window whose view has reported no address yet gives an
  // empty string.
  if (!w) return std::nullopt;
  return w->uri;
}

void DesktopApp::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(impl_->handler_mutex);
  // Replacing the handler does not affect invokes already dispatched, which keep their own copy.
  impl_->handler = std::move(handler);
}

}  // namespace quorv::platform

namespace quorv::platform {
// The per-user data directory as GLib reports it.
std::string user_data_dir() { return g_get_user_data_dir(); }
}  // namespace quorv::platform
