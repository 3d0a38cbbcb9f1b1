/*
 * Decodes the compiled-in PNG, scales it to six square sizes plus the full image, and sets that
 * list as GTK's default window icon, returning false if the loader cannot be made or the bytes do
 * not decode.
 */
#include "platform/icon_gtk.hpp"

#include <gtk/gtk.h>

namespace quorv::platform {

extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

std::span<const unsigned char> app_icon_png() { return {kAppIconPng, kAppIconPngSize}; }

bool use_app_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  const bool read = gdk_pixbuf_loader_write(loader, kAppIconPng, kAppIconPngSize, nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* full = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!full) {
    g_object_unref(loader);
    return false;
  }
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR));
  }
  // The loader owns the full image, so it gets its own reference here because g_list_free_full
  // drops one reference for each entry.
  icons = g_list_append(icons, g_object_ref(full));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  g_object_unref(loader);
  return true;
}

}  // namespace quorv::platform
