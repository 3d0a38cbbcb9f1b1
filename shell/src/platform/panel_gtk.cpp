/*
 * Implements the panel interface on GTK 3 over windows made by DesktopApp. create_panel asks the
 * app for a hidden window, restyles it as an undecorated, kept-above, sticky utility window, and
 * attaches a Watch holding the caller's handler. Every other call finds the GtkWindow again by
 * label through the app, and an unknown label is ignored or reported as false or empty. The watch
 * map owns each handler and spec: GTK callbacks get raw pointers into it, and resize rereads the
 * spec for size limits. Frames and work areas go out in physical pixels, and moves come in
 * physical and are divided by the scale.
 */
#include "platform/panel_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/desktop_app.hpp"

namespace quorv::platform {
namespace {

// Per-panel state for the GTK callbacks: where events go, the spec for later size limits, and the
// last geometry seen. Because that geometry starts at zero, the first real configure always
// reports.
struct Watch {
  std::function<void(PanelEvent)> handler;
  PanelSpec spec;
  PanelSize last{0, 0};
  int last_x = 0, last_y = 0;
};

// Only the bounds that are present set hint bits. With neither bound, a null geometry and an empty
// mask clear any earlier hints. For example, a minimum of 300x200 alone sets only
// GDK_HINT_MIN_SIZE.
void set_size_limits(GtkWindow* w, const SizeLimits& limits) {
  GdkGeometry hints{};
  int mask = 0;
  if (limits.minimum) {
    hints.min_width = limits.minimum->width;
    hints.min_height = limits.minimum->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (limits.maximum) {
    hints.max_width = limits.maximum->width;
    hints.max_height = limits.maximum->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(w, nullptr, mask ? &hints : nullptr, static_cast<GdkWindowHints>(mask));
}

// Returning TRUE stops GTK's default close, so the handler alone decides what a close means.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Watch*>(data)->handler(PanelEvent::CloseRequested);
  return TRUE;  // a panel is never destroyed by a close
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<Watch*>(data)->handler(PanelEvent::FocusLost);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Configure also fires for restacking; only a real move or resize is saved.
  if (event->x != watch->last_x || event->y != watch->last_y || event->width != watch->last.width ||
      event->height != watch->last.height) {
    watch->last_x = event->x;
    watch->last_y = event->y;
    watch->last = {event->width, event->height};
    watch->handler(PanelEvent::MovedOrResized);
  }
  return FALSE;
}

// Only the finished stage is reported; the started, redirected and committed stages are ignored.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Watch*>(data)->handler(PanelEvent::PageLoaded);
}

class GtkPanelWindows final : public PanelWindows {
 public:
  explicit GtkPanelWindows(DesktopApp& app) : app_(app) {}

  Result<void> create_panel(const PanelSpec& spec, std::function<void(PanelEvent)> on_event) override {
    WindowSpec window;
    window.label = spec.label;
    window.title = spec.title;
    window.uri = spec.uri;
    window.init_script = spec.init_script;
    window.width = spec.content.width;
    window.height = spec.content.height;
    window.visible = false;
    window.load_later = spec.load_later;
    window.share_process_with = spec.share_process_with;
    // A failure from the app is passed back unchanged.
    if (auto made = app_.create_window(window); !made) return made;
    GtkWindow* w = find(spec.label);
    // The app reported success but has no native window under the label.
    if (!w) return fail("The panel " + spec.label + " was not created");

    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_stick(w);
    // Panels show without taking the keyboard until focus_panel switches this on.
    gtk_window_set_focus_on_map(w, FALSE);
    // GTK sizes a window the user cannot resize to its content's natural size, which for a web
    // view is its page's height: a page as high as its window then never lets it shrink. Both
    // panels are therefore sized by the shell, and a fixed one is held by its size limits.
    gtk_window_set_resizable(w, TRUE);
    // For a fixed panel of 400x300, both minimum and maximum become 400x300.
    set_size_limits(w, size_limits(spec, spec.content));
    // The position is rounded to the nearest unit, so 10.6 moves to 11.
    if (spec.position) {
      gtk_window_move(w, static_cast<int>(std::lround(spec.position->first)),
                      static_cast<int>(std::lround(spec.position->second)));
    }

    // The unique_ptr keeps the Watch at a stable address for the signal handlers, whatever the map
    // later does with its nodes.
    auto& watch = watches_[spec.label];
    watch = std::make_unique<Watch>();
    watch->handler = std::move(on_event);
    watch->spec = spec;
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), watch.get());
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), watch.get());
    g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), watch.get());
    // Loads and drops are watched only when the window's child really is a web view.
    if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(w)); view && WEBKIT_IS_WEB_VIEW(view)) {
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch.get());
      // A click on a panel acts at once, and files dropped on it are not opened as pages.
      gtk_drag_dest_unset(view);
    }
    return {};
  }

  bool exists(std::string_view label) override { return app_.has_window(label); }

  void load_page(std::string_view label) override { app_.load_page(label); }

  // Switches focus-on-map on before showing, so mapping may take the keyboard. A zero event_time
  // falls back to GDK_CURRENT_TIME.
  void focus_panel(std::string_view label, std::uint32_t event_time) override {
    if (GtkWindow* w = find(label)) {
      gtk_window_set_focus_on_map(w, TRUE);
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present_with_time(w, event_time ? event_time : GDK_CURRENT_TIME);
    }
  }

  // Switches focus-on-map off and raises the GDK window instead of presenting it. A window that
  // was never realised has no GDK window, so it is only shown.
  void raise_panel(std::string_view label) override {
    if (GtkWindow* w = find(label)) {
      gtk_window_set_focus_on_map(w, FALSE);
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(gdk);
    }
  }

  // Hiding an unknown label still succeeds.
  Result<void> hide(std::string_view label) override {
    if (GtkWindow* w = find(label)) gtk_widget_hide(GTK_WIDGET(w));
    return {};
  }

  // Visible and not iconified. A visible window without a GDK window yet counts as shown.
  bool is_shown(std::string_view label) override {
    GtkWindow* w = find(label);
    if (!w || !gtk_widget_get_visible(GTK_WIDGET(w))) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return !gdk || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
  }

  bool is_focused(std::string_view label) override {
    GtkWindow* w = find(label);
    return w && gtk_window_is_active(w);
  }

  // Logical position and size are multiplied by the scale factor. At scale 2, a 400x300 window at
  // (10, 20) reports (20, 40) and 800x600, with the outer size equal to the content size.
  std::optional<PanelFrame> frame(std::string_view label) override {
    GtkWindow* w = find(label);
    if (!w) return std::nullopt;
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    // Undecorated: the outer frame is the content.
    return PanelFrame{x * scale, y * scale, width * scale, height * scale, width * scale, height * scale, scale};
  }

  void move(std::string_view label, int x, int y) override {
    if (GtkWindow* w = find(label)) {
      // The floor of 1 guards the division. Integer division truncates, so x 1001 at scale 2 moves
      // to 500.
      const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
      gtk_window_move(w, x / scale, y / scale);
    }
  }

  void resize(std::string_view label, double width, double height) override {
    GtkWindow* w = find(label);
    if (!w) return;
    // Sizes are rounded and held to at least 1, so 0.4 becomes 1 and 399.6 becomes 400.
    const PanelSize size{std::max(1, static_cast<int>(std::lround(width))),
                         std::max(1, static_cast<int>(std::lround(height)))};
    // The limits first: the window manager is told the new size of a fixed panel along with it.
    if (auto it = watches_.find(label); it != watches_.end()) set_size_limits(w, size_limits(it->second->spec, size));
    gtk_window_resize(w, size.width, size.height);
  }

  // Empty when the display, the pointer or the monitor under it cannot be found. The logical work
  // area is scaled up: 1920x1080 at scale 2 gives 3840x2160.
  std::optional<WorkArea> pointer_work_area() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return WorkArea{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                    static_cast<double>(scale)};
  }

  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    using Fn = std::function<void()>;
    // The callback lives on the heap. GLib's destroy notify frees it after the single run, or when
    // the source is removed first.
    auto boxed = std::make_unique<Fn>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<Fn*>(data))();
          // One shot: the source is removed after its first run.
          return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { std::unique_ptr<Fn> owned(static_cast<Fn*>(data)); });
  }

 private:
  // Callers treat a null result as no such panel.
  GtkWindow* find(std::string_view label) const { return static_cast<GtkWindow*>(app_.native_window(label)); }

  DesktopApp& app_;
  std::map<std::string, std::unique_ptr<Watch>, std::less<>> watches_;
};

}  // namespace

std::unique_ptr<PanelWindows> make_gtk_panel_windows(WebviewHost& host) {
  // Any other WebviewHost fails the cast and yields null.
  auto* app = dynamic_cast<DesktopApp*>(&host);
  if (!app) return nullptr;
  return std::make_unique<GtkPanelWindows>(*app);
}

}  // namespace quorv::platform
