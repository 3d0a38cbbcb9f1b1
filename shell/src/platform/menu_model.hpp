#pragma once
// The description of a menu: submenus of items, separators and the platform's own standard items.
// Product code builds it; the toolkit adapters turn it into an application menu and a tray menu.
#include <string>
#include <vector>

namespace quorv::platform {

enum class MenuRole {
  Item,  // an ordinary item whose id reaches the product's menu handler
  Separator,
  // The platform's own items, carried out by the adapter itself.
  About,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  CloseWindow,
};

struct MenuEntry {
  MenuRole role = MenuRole::Item;
  std::string title;
  std::string id;           // menu id of an Item; the action name of a standard item
  std::string accelerator;  // toolkit accelerator text ("<Control>comma"); empty: none
};

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

}  // namespace quorv::platform
