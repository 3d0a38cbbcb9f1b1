// The compiled-in application icon becomes every window's default. Needs a display.
#include "platform/icon_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <string>

TEST(AppIcon, TheBuildIconIsEveryWindowsDefaultInSeveralSizes) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // The bytes are build/icon.png's, as shipped.
  std::ifstream file("../../build/icon.png", std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto embedded = quorv::platform::app_icon_png();
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size()), shipped);

  ASSERT_TRUE(quorv::platform::use_app_icon());
  GList* icons = gtk_window_get_default_icon_list();
  std::vector<int> widths;
  for (GList* l = icons; l; l = l->next) widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
  g_list_free(icons);
  EXPECT_EQ(widths, (std::vector<int>{16, 32, 48, 64, 128, 256, 512}));
  // A new window, and so the About dialog, starts with it.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* about = gtk_about_dialog_new();
  EXPECT_NE(gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(about)), nullptr);
  gtk_widget_destroy(about);
  gtk_widget_destroy(window);
}
