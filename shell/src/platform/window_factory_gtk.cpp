// The window factory: a window per label, each with its own user content manager and
// initialization script, its web view's settings and navigation policy, and its place in the
// application's table until GTK destroys it.
#include <gtk/gtk.h>

#include "platform/desktop_app_gtk.hpp"
#include "platform/rendering.hpp"
#include "platform/window_buttons_gtk.hpp"

namespace quorv::platform {

namespace {

// WebKit throttles the timers of a hidden page (to one a second and slower still), which would
// slow background work that must keep its pace while the window is closed to the tray.
void keep_timers_when_hidden(WebKitSettings* settings) {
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

// The shell's marker key (input_order_gtk.cpp) is for WebKit to hand back, not for the page: it
// stops at the window before any of the page's handlers, which would see a key nobody pressed.
constexpr const char* kHideInputMarker =
    "addEventListener('keydown', (e) => {"
    "  if (e.key === 'Unidentified' && e.code === 'Unidentified' && e.keyCode === 0) e.stopImmediatePropagation();"
    "}, true);";

void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::lock_guard lock(w->impl->uri_mutex);
  w->uri = uri ? uri : "";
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
  if (it != impl->windows.end() && it->second.get() == w) {
    std::lock_guard lock(impl->uri_mutex);
    impl->windows.erase(it);
  }
}

// WebKit hands keys to its page one at a time and holds the rest while the page is busy, but GTK
// would run an application shortcut the moment it is pressed, ahead of the keys typed before it:
// Ctrl+Q right after typing a task quit before the task reached the page. So the page sees each
// key first and in order; WebKit passes back what the page leaves alone, and only then may a
// shortcut, or the window's own key bindings, act on it. A page that stopped answering would hold
// every key, Quit too, so its window takes shortcuts at once again.
gboolean page_sees_keys_first(GtkWidget* window, GdkEventKey* event, gpointer data) {
  if (is_input_marker(event)) {
    // Through the view all the same: WebKit lets the next key it sees pass by its page.
    gtk_window_propagate_key_event(GTK_WINDOW(window), event);
    marker_returned(*static_cast<DesktopApp::Impl*>(data), event);
    return GDK_EVENT_STOP;
  }
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (!WEBKIT_IS_WEB_VIEW(focus) || !webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(focus))) {
    return GDK_EVENT_PROPAGATE;
  }
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return GDK_EVENT_STOP;
  // Passed back unhandled. Not to the view again: it would hand the key to the page once more.
  if (!gtk_window_activate_key(GTK_WINDOW(window), event)) gtk_bindings_activate_event(G_OBJECT(window), event);
  return GDK_EVENT_STOP;
}

}  // namespace

Result<void> DesktopApp::create_window(const WindowSpec& spec) {
  if (!impl_->context) return fail("The web context is not ready");
  if (impl_->find(spec.label)) return fail("A window labelled " + spec.label + " already exists");

  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->impl = impl_.get();
  w->content = adopt(webkit_user_content_manager_new());
  add_script(w->content.get(), kHideInputMarker);
  add_script(w->content.get(), spec.init_script.c_str());
  if (auto r = connect_invoke_bridge(*w); !r) return r;

  // Floating reference: the window takes it when the view is added. A related view runs in that
  // view's web process (same context) and keeps its own scripts and settings.
  Window* related = spec.share_process_with.empty() ? nullptr : impl_->find(spec.share_process_with);
  auto own_settings = adopt(webkit_settings_new());
  WebKitSettings* settings = own_settings.get();
  // Given to the view as it is made: a related view's page is made in the running process at once,
  // and a page begun composited stays so (software GL threads, whole-window redraws) whatever is
  // set later.
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (related) {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view, "settings", settings,
                                           "user-content-manager", w->content.get(), "is-controlled-by-automation",
                                           impl_->options.automation ? TRUE : FALSE, nullptr));
  } else {
    w->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(), "settings", settings, "user-content-manager",
        w->content.get(), "is-controlled-by-automation", impl_->options.automation ? TRUE : FALSE, nullptr));
  }
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // One document a window, never browsed back to: a page left is not kept alive for a return.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (spec.timers_when_hidden) keep_timers_when_hidden(settings);

  guard_navigation(w->view);
  g_signal_connect(w->view, "notify::uri", G_CALLBACK(on_uri_changed), w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  track_presses(*w);

  w->window = gtk_application_window_new(impl_->app.get());
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  const Size size = fit_within(Size{spec.width, spec.height}, primary_work_area());
  gtk_window_set_default_size(GTK_WINDOW(w->window), size.width, size.height);
  if (spec.title_strip > 0) {
    gtk_container_add(GTK_CONTAINER(w->window),
                      wrap_with_window_buttons(GTK_WINDOW(w->window), w->view, w->content.get(), spec.title_strip));
  } else {
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  }
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w.get());
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(page_sees_keys_first), impl_.get());

  Window* raw = w.get();
  impl_->had_pages = true;
  {
    std::lock_guard lock(impl_->uri_mutex);
    impl_->windows.emplace(spec.label, std::move(w));
  }
  if (spec.load_later) {
    raw->deferred_uri = spec.uri;
  } else {
    webkit_web_view_load_uri(raw->view, spec.uri.c_str());
  }
  gtk_widget_show(GTK_WIDGET(raw->view));
  if (spec.visible) gtk_window_present(GTK_WINDOW(raw->window));
  return {};
}

bool DesktopApp::present_window(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w) return false;
  gtk_window_present(GTK_WINDOW(w->window));
  return true;
}

bool DesktopApp::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

void DesktopApp::load_page(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w || w->deferred_uri.empty()) return;
  const std::string uri = std::move(w->deferred_uri);
  w->deferred_uri.clear();
  webkit_web_view_load_uri(w->view, uri.c_str());
}

void* DesktopApp::native_window(std::string_view label) const {
  Window* w = impl_->find(label);
  return w ? w->window : nullptr;
}

std::optional<std::string> DesktopApp::window_uri(std::string_view label) const {
  std::lock_guard lock(impl_->uri_mutex);
  Window* w = impl_->find(label);
  if (!w) return std::nullopt;
  return w->uri;
}

}  // namespace quorv::platform
