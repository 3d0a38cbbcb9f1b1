// The shell's desktop side on GTK: windows shown, hidden and watched, the application menu and the
// tray, the theme watch, and the addresses a launch hands over.
#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/icon_gtk.hpp"
#include "platform/instance_shell.hpp"
#include "platform/menu_gtk.hpp"
#include "platform/theme_gtk.hpp"
#include "platform/tray_ayatana.hpp"
#include "platform/window_buttons_gtk.hpp"

namespace quorv::platform {

namespace {

// One watched window: its handler and the ids of the three signals connected on it, kept so they
// can be disconnected later. The callbacks get a raw pointer to this object, so it must stay put
// while connected, which the unique_ptr in watches_ gives.
struct Watch {
  std::function<void(WindowEvent)> handler;
  GtkWidget* window = nullptr;
  gulong handlers[3] = {0, 0, 0};
};

// Returning TRUE stops GTK's default handling, so the window is never destroyed here; with no
// handler set the close request has no effect at all.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->handler) w->handler(WindowEvent::CloseRequested);
  return TRUE;  // held back: the handler decides
}

// Runs on each change of the is-active property and reads the new state back from the window, so
// gaining and losing focus arrive as separate events.
void on_active(GObject* window, GParamSpec*, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(window));
  if (w->handler) w->handler(active ? WindowEvent::FocusGained : WindowEvent::FocusLost);
}

class GtkShellPlatform final : public ShellPlatform {
 public:
  GtkShellPlatform(DesktopApp& app, std::string product, std::string version, std::string icon)
      : app_(app), product_(std::move(product)), version_(std::move(version)), icon_(std::move(icon)) {
    // Every window and the About dialog take the default icon.
    use_app_icon();
  }

  // Disconnects each live watch first so no signal can call into a Watch that is freed with
  // watches_.
  ~GtkShellPlatform() override {
    for (auto& [label, watch] : watches_) forget(*watch);
  }

  WebviewHost& host() override { return app_; }
  std::string user_data_dir() override { return platform::user_data_dir(); }

  Result<void> create_window(const WindowSpec& spec) override { return app_.create_window(spec); }
  bool has_window(std::string_view label) override { return app_.has_window(label); }

  void set_minimum_size(std::string_view label, int width, int height) override {
    if (GtkWindow* w = window(label)) {
      // A minimum the screen cannot hold would push the window off it.
      const Size least = fit_within(Size{width, height}, primary_work_area());
      // GDK_HINT_MIN_SIZE makes GTK read only the two minimum fields; the null geometry widget
      // applies the hints to the window itself.
      GdkGeometry hints{};
      hints.min_width = least.width;
      hints.min_height = least.height;
      gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  }

  void show_window(std::string_view label) override {
    if (GtkWindow* w = window(label)) {
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present(w);
    }
  }

  void hide_window(std::string_view label) override {
    if (GtkWindow* w = window(label)) gtk_widget_hide(GTK_WIDGET(w));
  }

  Result<void> watch_window(std::string_view label, std::function<void(WindowEvent)> handler) override {
    GtkWindow* w = window(label);
    if (!w) return fail("No window labelled " + std::string(label));
    // One watch per label: watching a label again disconnects the old watch's signals before
    // replacing it, so the old Watch is freed only once nothing points at it.
    auto& slot = watches_[std::string(label)];
    if (slot) forget(*slot);
    slot = std::make_unique<Watch>();
    slot->handler = std::move(handler);
    slot->window = GTK_WIDGET(w);
    slot->handlers[0] = g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), slot.get());
    slot->handlers[1] = g_signal_connect(w, "notify::is-active", G_CALLBACK(on_active), slot.get());
    // The window may be destroyed (an automation session ends it); its watch goes with it.
    slot->handlers[2] = g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           // The widget and its handlers are going away; a null
                                           // window makes forget skip the disconnect and keeps
                                           // theme events from this watch.
                                           auto* watch = static_cast<Watch*>(data);
                                           watch->window = nullptr;
                                         }),
                                         slot.get());
    // Called for its side effect: the first watched window creates the theme watch, so theme
    // changes start reaching handlers.
    theme();
    return {};
  }

  void follow_appearance(std::string_view appearance) override { theme().follow(appearance); }

  Result<void> install_menu(const std::vector<Submenu>& menu, std::function<void(std::string)> on_item,
                            std::function<void()> on_reopen) override {
    auto* app = static_cast<GtkApplication*>(app_.native_application());
    if (!app) return fail("The application is not ready");
    install_app_menu(app, menu, MenuActions{std::move(on_item), std::move(on_reopen), product_, version_});
    // The tray gets its own model with the show item first; its items name the same app actions
    // that install_app_menu registered just above, reopen included.
    auto tray_model = build_menu_model(menu, true, product_);
    install_tray(app, G_MENU_MODEL(tray_model.get()), g_application_get_application_id(G_APPLICATION(app)), icon_,
                 product_);
    return {};
  }

 private:
  GtkWindow* window(std::string_view label) const { return static_cast<GtkWindow*>(app_.native_window(label)); }

  ThemeWatch& theme() {
    if (!theme_) {
      // The callback captures this; the ThemeWatch is owned by theme_ and so is destroyed with
      // this object.
      theme_ = std::make_unique<ThemeWatch>([this] {
        for (auto& [name, watch] : watches_) {
          // A watch whose window was destroyed or whose signals were dropped has a null window and
          // is skipped.
          if (watch->window && watch->handler) watch->handler(WindowEvent::SystemThemeChanged);
        }
      });
    }
    return *theme_;
  }

  // A zero id means that slot was never connected. Clearing window afterwards makes a second call
  // do nothing.
  static void forget(Watch& watch) {
    if (!watch.window) return;
    for (gulong h : watch.handlers) {
      if (h) g_signal_handler_disconnect(watch.window, h);
    }
    watch.window = nullptr;
  }

  DesktopApp& app_;
  std::string product_, version_, icon_;
  std::map<std::string, std::unique_ptr<Watch>, std::less<>> watches_;
  std::unique_ptr<ThemeWatch> theme_;
};

struct OpenHandler {
  std::function<void(std::vector<std::string>)> on_open;
};

// Each opened GFile becomes its URI text; a file without one is left out, and on_open is still
// called if the list ends up empty.
void on_open_signal(GApplication*, GFile** files, gint n_files, gchar*, gpointer data) {
  auto* h = static_cast<OpenHandler*>(data);
  std::vector<std::string> uris;
  for (gint i = 0; i < n_files; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri) uris.emplace_back(uri);
    g_free(uri);
  }
  if (h->on_open) h->on_open(std::move(uris));
}

}  // namespace

std::unique_ptr<ShellPlatform> make_gtk_shell_platform(DesktopApp& app, std::string product_name, std::string version,
                                                       std::string icon_name) {
  return std::make_unique<GtkShellPlatform>(app, std::move(product_name), std::move(version), std::move(icon_name));
}

void install_open_handler(DesktopApp& app, std::function<void(std::vector<std::string>)> on_open) {
  auto* gapp = G_APPLICATION(app.native_application());
  // Adds HANDLES_OPEN to the flags already set rather than replacing them; GLib takes flag changes
  // only before the application registers, hence before run.
  g_application_set_flags(gapp,
                          static_cast<GApplicationFlags>(g_application_get_flags(gapp) | G_APPLICATION_HANDLES_OPEN));
  // GLib owns the handler from here: the destroy notify deletes it when the signal is disconnected
  // or the application is finalised.
  auto handler = std::make_unique<OpenHandler>(OpenHandler{std::move(on_open)});
  g_signal_connect_data(
      gapp, "open", G_CALLBACK(on_open_signal), handler.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<OpenHandler> gone(static_cast<OpenHandler*>(p)); }, GConnectFlags{});
}

}  // namespace quorv::platform
