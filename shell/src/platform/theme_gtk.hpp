#pragma once
// Follows the desktop's light/dark preference: GTK's prefer-dark setting and the theme's name,
// and the desktop portal's colour scheme. GTK's settings are process-wide and paint every window
// frame and dialog as well as the web views' prefers-color-scheme, so they carry the application's
// own appearance: the desktop's preference under "system", else the chosen variant.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gobject_ptr.hpp"
#include "platform/window_chrome.hpp"

namespace quorv::platform {

// GTK thread only. on_change runs on the GTK thread each time the desktop's preference flips.
class ThemeWatch {
 public:
  explicit ThemeWatch(std::function<void()> on_change);
  ~ThemeWatch();
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

  // The desktop's preference, whatever the application paints.
  bool dark() const { return dark_; }

  // Portal colour scheme: 0 no preference, 1 prefer dark, 2 prefer light.
  void apply_portal_scheme(guint32 scheme);

  // The application's appearance ("light", "dark" or "system"), applied to GTK's settings now and
  // kept there across the desktop's later changes.
  void follow(std::string_view appearance);

 private:
  static void on_setting(GObject*, GParamSpec*, gpointer self);
  static void on_proxy(GObject*, GAsyncResult*, gpointer self);
  static void on_read(GObject*, GAsyncResult*, gpointer self);
  static void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer self);
  ThemeSettings read() const;
  // Writes what the appearance asks of the desktop's settings, then reports a flip of the desktop's.
  void apply();

  std::function<void()> on_change_;
  GtkSettings* settings_ = nullptr;  // the default screen's, owned by GTK
  ThemeSettings desktop_;            // the desktop's own values, portal included
  bool gtk_prefer_dark_ = false;     // GTK's own prefer-dark, for a portal without a preference
  std::string appearance_ = "system";
  bool writing_ = false;  // our own writes are not the desktop's changes
  // The values written over the desktop's, while they differ from it.
  std::optional<bool> wrote_prefer_dark_;
  std::optional<std::string> wrote_theme_;
  bool dark_ = false;
  gulong handlers_[2] = {0, 0};
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusProxy> portal_;
};

}  // namespace quorv::platform
