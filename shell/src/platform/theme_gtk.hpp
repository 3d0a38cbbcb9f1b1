#pragma once
// Follows the desktop's light/dark preference: GTK's prefer-dark setting and the theme's name,
// which the web views also read for prefers-color-scheme, and the desktop portal's colour scheme,
// which is copied into GTK's setting so that the web views follow it too.
#include <gtk/gtk.h>

#include <functional>

#include "platform/gobject_ptr.hpp"

namespace quorv::platform {

// GTK thread only. on_change runs on the GTK thread each time the effective preference flips.
class ThemeWatch {
 public:
  explicit ThemeWatch(std::function<void()> on_change);
  ~ThemeWatch();
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

  bool dark() const { return dark_; }

  // Portal colour scheme: 0 no preference, 1 prefer dark, 2 prefer light.
  void apply_portal_scheme(guint32 scheme);

 private:
  static void on_setting(GObject*, GParamSpec*, gpointer self);
  static void on_proxy(GObject*, GAsyncResult*, gpointer self);
  static void on_read(GObject*, GAsyncResult*, gpointer self);
  static void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer self);
  bool compute_dark() const;
  void recheck();

  std::function<void()> on_change_;
  GtkSettings* settings_ = nullptr;  // the default screen's, owned by GTK
  gboolean initial_prefer_dark_ = FALSE;
  bool dark_ = false;
  gulong handlers_[2] = {0, 0};
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusProxy> portal_;
};

}  // namespace quorv::platform
