#include "platform/tray_ayatana.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "platform/gobject_ptr.hpp"

namespace quorv::platform {

void install_tray(GtkApplication* app, GMenuModel* model, const std::string& id, const std::string& icon_name,
                  const std::string& title) {
  AppIndicator* indicator = app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return;
  GtkWidget* menu = gtk_menu_new_from_model(model);
  // The menu's items name the application's actions ("app.settings" ...).
  gtk_widget_insert_action_group(menu, "app", G_ACTION_GROUP(app));
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The application object keeps the indicator for its whole life.
  g_object_set_data_full(G_OBJECT(app), "quorv-tray", indicator, g_object_unref);
}

}  // namespace quorv::platform
