/*
 * Builds the fixed menu tree from a product name and turns menu ids, reopen events and relaunch
 * arguments into ShellActions calls. The ids given to item() are the strings on_menu_event
 * matches, so renaming one in only one place leaves that item doing nothing. A relaunch is split
 * by deep_link_addresses: addresses of the scheme go out as one JSON array, and a relaunch without
 * any only brings the main window forward.
 */
#include "main/menu.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace quorv {

std::vector<Submenu> application_menu(std::string_view product_name) {
  const std::string product{product_name};
  auto item = [](std::string title, std::string id, std::string accelerator = {}) {
    return MenuEntry{MenuRole::Item, std::move(title), std::move(id), std::move(accelerator)};
  };
  auto standard = [](MenuRole role, std::string title, std::string action, std::string accelerator = {}) {
    return MenuEntry{role, std::move(title), std::move(action), std::move(accelerator)};
  };
  const MenuEntry separator{MenuRole::Separator, {}, {}, {}};
  // The desktop has no Services menu and no application-wide hide; those items have no place here.
  return {
      {product,
       {standard(MenuRole::About, "About " + product, "about"), separator,
        item("Settings…", "settings", "<Control>comma"), item("Quick Add Task…", "quick-add"),
        item("Mini Focus", "mini-focus"), item("Check for Updates…", "updates"), separator,
        standard(MenuRole::Quit, "Quit " + product, "quit", "<Control>q")}},
      {"Edit",
       {standard(MenuRole::Undo, "Undo", "undo"), standard(MenuRole::Redo, "Redo", "redo"), separator,
        standard(MenuRole::Cut, "Cut", "cut"), standard(MenuRole::Copy, "Copy", "copy"),
        standard(MenuRole::Paste, "Paste", "paste"), standard(MenuRole::SelectAll, "Select All", "select-all")}},
      {"Window",
       {standard(MenuRole::Minimize, "Minimize", "minimize", "<Control>m"),
        standard(MenuRole::CloseWindow, "Close Window", "close-window", "<Control>w")}},
  };
}

void on_menu_event(ShellActions& shell, std::string_view id) {
  if (id == "settings") {
    shell.show_main_window();
    // The window is shown first, then told through its event to open settings, with a null
    // payload.
    shell.emit_to_main(kSettingsEvent, "null");
  } else if (id == "quick-add") {
    shell.show_quick_add();
  } else if (id == "mini-focus") {
    shell.open_mini_focus_by_user();
  } else if (id == "updates") {
    shell.start_update_check();
  }
}

void on_run_event(ShellActions& shell, RunEvent event) {
  if (event == RunEvent::Reopen) shell.show_main_window();
}

void on_second_instance(ShellActions& shell) { shell.show_main_window(); }

std::vector<std::string> deep_link_addresses(const std::vector<std::string>& arguments) {
  const std::string_view scheme = kDeepLinkScheme;
  std::vector<std::string> found;
  for (const auto& argument : arguments) {
    // A scheme is compared without regard to letter case.
    if (argument.size() <= scheme.size() || argument[scheme.size()] != ':') continue;
    const bool same = std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char a, char b) {
      // The cast to unsigned char keeps std::tolower away from negative char values, which it does
      // not accept.
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (same) found.push_back(argument);
  }
  return found;
}

void on_open(ShellActions& shell, const std::vector<std::string>& arguments) {
  const auto addresses = deep_link_addresses(arguments);
  if (addresses.empty()) {
    on_second_instance(shell);
    return;
  }
  // With the replace handler, invalid UTF-8 in an argument becomes U+FFFD instead of making dump
  // throw. For example, ["quorvanel-desktop:a"] is sent as that one-element array.
  const std::string payload = nlohmann::json(addresses).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The same payload goes to the shell first and then to the main window. Neither call shows the
  // window.
  shell.deep_link_event(payload);
  shell.emit_to_main(kDeepLinkEvent, payload);
}

}  // namespace quorv
