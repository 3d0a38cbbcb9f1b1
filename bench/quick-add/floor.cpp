// The floor for the quick-add latency: a bare GTK window with one text field, shown by the same
// global key through keybinder and presented with the key event's time. Prints one line per
// moment, wall-clock microseconds: "focus <t>" when its field has the keyboard (the window is
// mapped by then), "hidden <t>" when Escape has put it away again.
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdio>

namespace {

GtkWidget* window;
GtkWidget* field;

void say(const char* what) {
  std::printf("%s %lld\n", what, static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

void on_key(const char*, void*) {
  gtk_widget_show_all(window);
  gtk_window_present_with_time(GTK_WINDOW(window), keybinder_get_current_event_time());
}

// The field's own focus-in comes once its toplevel is active: the window's focus-in handler
// runs before GTK marks the window active, so the field is not focused yet at that point.
gboolean on_field_focus(GtkWidget*, GdkEvent*, gpointer) {
  say("focus");
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_Escape) {
    gtk_widget_hide(window);
    say("hidden");
  }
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
  g_signal_connect(field, "focus-in-event", G_CALLBACK(on_field_focus), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_press), nullptr);
  // The app of the run before may still be on its way out with the key.
  for (int tries = 0; !keybinder_bind("<Control><Alt>space", on_key, nullptr); ++tries) {
    if (tries == 50) {
      std::fprintf(stderr, "floor: the key is still taken after 10 s\n");
      return 1;
    }
    g_usleep(200000);
  }
  say("ready");
  gtk_main();
}
