#pragma once
// The application menu as a GMenu on the GtkApplication, its actions and accelerators.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/menu_model.hpp"

namespace quorv::platform {

struct MenuActions {
  std::function<void(std::string)> on_item;
  std::function<void()> on_reopen;
  std::string product_name;
  std::string version;
};

// The action name ("app." prefix left off) that carries out an entry.
std::string menu_action_name(const MenuEntry& entry);

// Builds the menu model (the tray's extra show item first when with_reopen is set).
GObjectPtr<GMenu> build_menu_model(const std::vector<Submenu>& menu, bool with_reopen, const std::string& product);

// Adds the actions of every entry to the application, sets the accelerators and the menubar, and
// keeps windows from drawing the menubar themselves (the page owns the whole window).
void install_app_menu(GtkApplication* app, const std::vector<Submenu>& menu, MenuActions actions);

}  // namespace quorv::platform
