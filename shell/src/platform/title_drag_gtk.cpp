// The title-strip drag: the page asks to move its window from its strip, and the shell starts the
// move (or maximises on a double click) from the last press over the web view.
#include "platform/desktop_app_gtk.hpp"
#include "platform/window_buttons_gtk.hpp"

namespace quorv::platform {

namespace {

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // GDK's own double and triple presses repeat ours
  const Press current{event->button, event->x_root, event->y_root, event->time};
  gint interval = 400, distance = 5;
  g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &interval, "gtk-double-click-distance",
               &distance, nullptr);
  w->press_double = is_double_press(w->previous_press, current, interval, distance);
  // A third press starts over rather than making a second double click.
  w->previous_press = w->press_double ? Press{} : current;
  w->press = current;
  w->press_held = true;
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->button == w->press.button) w->press_held = false;
  return FALSE;
}

}  // namespace

void track_presses(Window& w) {
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_button_release), &w);
}

// The page asked to move the window from its title strip: a double click there maximises (or
// restores), a held press drags. A press already let go starts nothing, or the window would
// follow the pointer without a button down.
void drag_from_strip(Window& w) {
  if (w.press.button == 0) return;
  if (w.press_double) {
    w.press_double = false;
    toggle_maximized(GTK_WINDOW(w.window));
    return;
  }
  if (!w.press_held) return;
  gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.press.button), static_cast<gint>(w.press.x),
                             static_cast<gint>(w.press.y), w.press.time);
}

}  // namespace quorv::platform
