#pragma once
// The application's menu in the desktop's tray (StatusNotifier through libayatana-appindicator),
// where the desktop has one; elsewhere the indicator simply stays unseen.
#include <gtk/gtk.h>

#include <string>

namespace quorv::platform {

void install_tray(GtkApplication* app, GMenuModel* model, const std::string& id, const std::string& icon_name,
                  const std::string& title);

}  // namespace quorv::platform
