// Input reaches a page in the order it was made. WebKit hands a page its keys one at a time, each
// once the page is done with the one before, but sends a press of the mouse at once: a click right
// after typing into a busy page overtook the last keys, and the end of a task's title went into the
// note field the click opened. So a press over a view that has been given keys waits until the
// page has seen them: a marker key goes in behind them, and the press (with everything after it)
// goes on when WebKit passes the marker back, or after a time limit if it never does.
#include <gtk/gtk.h>

#include "platform/desktop_app_gtk.hpp"

namespace quorv::platform {

namespace {

// A page slowed by a busy machine was seen seconds behind its keys; one that stops answering, or
// whose process ends, lets go of the input at once.
constexpr gint64 kMarkerLimitUs = gint64{10} * G_USEC_PER_SEC;
constexpr guint kCheckMs = 100;

// X key codes start at 8: a code below them is never a key a person pressed. WebKit keeps only a
// code's low byte, so markers take turns with these, and a late one is told from the marker now out.
constexpr guint16 kFirstMarkerCode = 1;
constexpr guint16 kLastMarkerCode = 7;

bool is_input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return true;
    default:
      return false;
  }
}

void forget_view(GtkWidget*& slot) {
  if (slot) g_object_remove_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
  slot = nullptr;
}

void remember_view(GtkWidget*& slot, GtkWidget* view) {
  if (slot == view) return;
  forget_view(slot);
  slot = view;
  g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
}

// The web view a key event goes to: the focus of the window it was made in.
GtkWidget* view_for_keys(const GdkEvent* event) {
  GtkWidget* widget = gtk_get_event_widget(const_cast<GdkEvent*>(event));
  GtkWidget* toplevel = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  if (!toplevel || !GTK_IS_WINDOW(toplevel)) return nullptr;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  return focus && WEBKIT_IS_WEB_VIEW(focus) ? focus : nullptr;
}

// A press that must wait: over the view last given keys, whose page still answers.
GtkWidget* view_to_catch_up(const InputOrder& order, const GdkEvent* event) {
  if (event->type != GDK_BUTTON_PRESS || !order.keyed_view) return nullptr;
  GtkWidget* target = gtk_get_event_widget(const_cast<GdkEvent*>(event));
  if (target != order.keyed_view) return nullptr;
  if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(target))) return nullptr;
  return target;
}

void release(InputOrder& order);

gboolean check_marker(gpointer data) {
  auto* order = static_cast<InputOrder*>(data);
  GtkWidget* view = order->waiting_on;
  if (view && webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) &&
      g_get_monotonic_time() < order->wait_until) {
    return G_SOURCE_CONTINUE;
  }
  order->check_source = 0;
  release(*order);
  return G_SOURCE_REMOVE;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  release(*static_cast<InputOrder*>(data));
}

void stop_waiting(InputOrder& order) {
  if (order.check_source) g_source_remove(order.check_source);
  order.check_source = 0;
  if (order.release_source) g_source_remove(order.release_source);
  order.release_source = 0;
  if (order.waiting_on && order.ended_handler) g_signal_handler_disconnect(order.waiting_on, order.ended_handler);
  order.ended_handler = 0;
  forget_view(order.waiting_on);
}

// Straight to the view, behind the keys WebKit still holds for its page.
void send_marker(InputOrder& order, GtkWidget* view, guint32 time) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window || !gtk_widget_get_realized(view)) return;
  order.marker_code = order.marker_code >= kLastMarkerCode ? kFirstMarkerCode : order.marker_code + 1;
  GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
  marker->key.window = GDK_WINDOW(g_object_ref(window));
  marker->key.send_event = TRUE;
  marker->key.time = time;
  marker->key.keyval = GDK_KEY_F35;
  marker->key.hardware_keycode = order.marker_code;
  marker->key.string = g_strdup("");
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_event_set_device(marker, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  remember_view(order.waiting_on, view);
  forget_view(order.keyed_view);
  order.wait_until = g_get_monotonic_time() + kMarkerLimitUs;
  order.check_source = g_timeout_add(kCheckMs, check_marker, &order);
  order.ended_handler = g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), &order);
  gtk_widget_event(view, marker);
  gdk_event_free(marker);
}

void dispatch(InputOrder& order, GdkEvent* event) {
  gtk_main_do_event(event);
  if (event->type != GDK_KEY_PRESS) return;
  if (GtkWidget* view = view_for_keys(event)) remember_view(order.keyed_view, view);
}

// Hands on what was held, in order, until a press must wait again.
void release(InputOrder& order) {
  stop_waiting(order);
  while (!order.held.empty() && !order.waiting_on) {
    GdkEvent* event = order.held.front();
    if (GtkWidget* view = view_to_catch_up(order, event)) {
      send_marker(order, view, gdk_event_get_time(event));
      if (order.waiting_on) break;
    }
    order.held.pop_front();
    // GDK follows the second press of a double click with a double press; WebKit looks for that on
    // the display's queue and skips the plain press, which it cannot find among held events.
    const bool repeated =
        event->type == GDK_BUTTON_PRESS && !order.held.empty() &&
        (order.held.front()->type == GDK_2BUTTON_PRESS || order.held.front()->type == GDK_3BUTTON_PRESS);
    if (!repeated || !WEBKIT_IS_WEB_VIEW(gtk_get_event_widget(event))) dispatch(order, event);
    gdk_event_free(event);
  }
}

gboolean release_now(gpointer data) {
  auto* order = static_cast<InputOrder*>(data);
  order->release_source = 0;
  release(*order);
  return G_SOURCE_REMOVE;
}

void on_display_event(GdkEvent* event, gpointer data) {
  auto& order = *static_cast<InputOrder*>(data);
  // This WebKit hands a key its page left alone straight to the window; one that puts it back on
  // the display's queue instead would have the marker held behind the press it is to release.
  if (event->type == GDK_KEY_PRESS && is_input_marker(&event->key)) {
    gtk_main_do_event(event);
    return;
  }
  if (order.waiting_on && is_input(event)) {
    order.held.push_back(gdk_event_copy(event));
    return;
  }
  if (GtkWidget* view = view_to_catch_up(order, event)) {
    send_marker(order, view, gdk_event_get_time(event));
    if (order.waiting_on) {
      order.held.push_back(gdk_event_copy(event));
      return;
    }
  }
  dispatch(order, event);
}

}  // namespace

void order_input(DesktopApp::Impl& impl) { gdk_event_handler_set(on_display_event, &impl.input_order, nullptr); }

void stop_ordering_input(DesktopApp::Impl& impl) {
  InputOrder& order = impl.input_order;
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  stop_waiting(order);
  for (GdkEvent* event : order.held) gdk_event_free(event);
  order.held.clear();
  forget_view(order.keyed_view);
}

bool is_input_marker(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_F35 && event->hardware_keycode >= kFirstMarkerCode &&
         event->hardware_keycode <= kLastMarkerCode;
}

void marker_returned(DesktopApp::Impl& impl, const GdkEventKey* event) {
  InputOrder& order = impl.input_order;
  // One the time limit already gave up on is late, not the answer to the marker now out. The held
  // input goes on once WebKit is done handing the marker back, not from inside it.
  if (order.waiting_on && event->hardware_keycode == order.marker_code && !order.release_source) {
    order.release_source = g_idle_add_full(G_PRIORITY_HIGH, release_now, &order, nullptr);
  }
}

}  // namespace quorv::platform
