// The floor for the quick-add latency: a bare GTK window with one text field, shown by the same
// global key through keybinder and presented with the key event's time. Prints the wall-clock
// time in microseconds each time the window gains the keyboard with its field focused; Escape
// hides it again.
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdio>

namespace {

GtkWidget* window;
GtkWidget* field;

void on_key(const char*, void*) {
  gtk_widget_show_all(window);
  gtk_window_present_with_time(GTK_WINDOW(window), keybinder_get_current_event_time());
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  if (gtk_widget_has_focus(field)) {
    std::printf("%lld\n", static_cast<long long>(g_get_real_time()));
    std::fflush(stdout);
  }
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_Escape) gtk_widget_hide(window);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  keybinder_init();
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 160);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_press), nullptr);
  if (!keybinder_bind("<Control><Alt>space", on_key, nullptr)) {
    std::fprintf(stderr, "floor: the key is taken\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
}
