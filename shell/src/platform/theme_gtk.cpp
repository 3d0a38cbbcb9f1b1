#include "platform/theme_gtk.hpp"

#include <cstring>

namespace quorv::platform {

namespace {

constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";

// The portal wraps the value in one or two variants depending on its version.
GVariant* unwrap(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

}  // namespace

ThemeWatch::ThemeWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {
  settings_ = gtk_settings_get_default();
  if (settings_) {
    desktop_ = read();
    gtk_prefer_dark_ = desktop_.prefer_dark;
    handlers_[0] =
        g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_setting), this);
    handlers_[1] = g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_setting), this);
  }
  dark_ = is_dark(desktop_);
  // Without a session bus or a portal this quietly finds nothing.
  cancel_ = adopt(g_cancellable_new());
  // Only a portal that already runs is asked; none is started for us.
  const auto flags =
      static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START);
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, flags, nullptr, "org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", cancel_.get(),
                           on_proxy, this);
}

ThemeWatch::~ThemeWatch() {
  g_cancellable_cancel(cancel_.get());
  if (portal_) g_signal_handlers_disconnect_by_data(portal_.get(), this);
  for (gulong h : handlers_) {
    if (h && settings_) g_signal_handler_disconnect(settings_, h);
  }
}

ThemeSettings ThemeWatch::read() const {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings_, kPreferDark, &prefer_dark, kThemeName, &theme, nullptr);
  ThemeSettings out{prefer_dark != FALSE, theme ? theme : ""};
  g_free(theme);
  return out;
}

void ThemeWatch::apply() {
  if (!settings_) return;
  const ThemeSettings want = themed_for(appearance_, desktop_);
  const ThemeSettings now = read();
  // What differs from the desktop's own is ours; what does not is the desktop's again.
  wrote_prefer_dark_ = want.prefer_dark != desktop_.prefer_dark ? std::optional(want.prefer_dark) : std::nullopt;
  wrote_theme_ = want.theme_name != desktop_.theme_name ? std::optional(want.theme_name) : std::nullopt;
  writing_ = true;
  if (now.theme_name != want.theme_name) g_object_set(settings_, kThemeName, want.theme_name.c_str(), nullptr);
  if (now.prefer_dark != want.prefer_dark) {
    g_object_set(settings_, kPreferDark, want.prefer_dark ? TRUE : FALSE, nullptr);
  }
  writing_ = false;
  const bool desktop_dark = is_dark(desktop_);
  if (desktop_dark == dark_) return;
  dark_ = desktop_dark;
  if (on_change_) on_change_();
}

void ThemeWatch::follow(std::string_view appearance) {
  appearance_ = appearance;
  apply();
}

void ThemeWatch::apply_portal_scheme(guint32 scheme) {
  desktop_.prefer_dark = scheme == 1 ? true : scheme == 2 ? false : gtk_prefer_dark_;
  apply();
}

// A change from anyone else (the desktop's settings daemon, a test) is the desktop's new word. Both
// settings are read: GTK reports a change of two settings one at a time, and the first report may
// already find both changed. A setting that still holds our own value stays ours, so a desktop
// that moves to exactly what the application paints is heard only at its next change.
void ThemeWatch::on_setting(GObject*, GParamSpec*, gpointer self) {
  auto* watch = static_cast<ThemeWatch*>(self);
  if (watch->writing_) return;
  const ThemeSettings now = watch->read();
  if (watch->wrote_prefer_dark_ != now.prefer_dark) {
    watch->desktop_.prefer_dark = watch->gtk_prefer_dark_ = now.prefer_dark;
  }
  if (watch->wrote_theme_ != now.theme_name) watch->desktop_.theme_name = now.theme_name;
  watch->apply();
}

void ThemeWatch::on_proxy(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!proxy) {
    g_error_free(error);  // cancelled, or no bus: nothing to follow
    return;
  }
  auto* watch = static_cast<ThemeWatch*>(self);
  watch->portal_ = adopt(proxy);
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_portal_signal), watch);
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kAppearanceNamespace, kColorScheme), G_DBUS_CALL_FLAGS_NONE,
                    -1, watch->cancel_.get(), on_read, watch);
}

void ThemeWatch::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (!reply) {
    g_error_free(error);  // no portal on this desktop, or gone with the watch
    return;
  }
  GVariant* child = g_variant_get_child_value(reply, 0);
  GVariant* value = unwrap(child);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    static_cast<ThemeWatch*>(self)->apply_portal_scheme(g_variant_get_uint32(value));
  }
  if (value) g_variant_unref(value);
  g_variant_unref(child);
  g_variant_unref(reply);
}

void ThemeWatch::on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer self) {
  if (std::strcmp(signal, "SettingChanged") != 0) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw);
  GVariant* value = unwrap(raw);
  if (std::strcmp(ns, kAppearanceNamespace) == 0 && std::strcmp(key, kColorScheme) == 0 && value &&
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    static_cast<ThemeWatch*>(self)->apply_portal_scheme(g_variant_get_uint32(value));
  }
  if (value) g_variant_unref(value);
  g_variant_unref(raw);
}

}  // namespace quorv::platform
