/*
 * Turns a menu description into actions on the GtkApplication and into GMenu models for its
 * menubar and the tray. install_app_menu registers one action per entry that is not a separator,
 * named by the entry's id, each holding an ActionData that points at a MenuRuntime owned by the
 * application object; activating it runs run_entry, which hands Items to the product's callback
 * and carries out the standard roles on the active window or the web view inside it.
 * build_menu_model only names those actions with the app. prefix, so its items act once
 * install_app_menu has registered them. The menubar is set on the application while each window is
 * told not to draw it.
 */
#include "platform/menu_gtk.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace quorv::platform {

namespace {

// The tray's show item targets app.show, whose activation goes to on_reopen.
constexpr const char* kReopenAction = "show";

// Lives as long as the application: the actions' closures point at it.
struct MenuRuntime {
  GtkApplication* app = nullptr;
  MenuActions actions;
};

// The window with the keyboard focus; else the one that had it last.
GtkWindow* active_window(GtkApplication* app) {
  // A window GTK reports active wins; else the application's last focused one, which may be null.
  for (GList* l = gtk_application_get_windows(app); l; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) return GTK_WINDOW(l->data);
  }
  return gtk_application_get_active_window(app);
}

// Depth-first through containers; the first web view found wins. The children list is freed, not
// the widgets in it.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (!widget) return nullptr;
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = find_web_view(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

void edit(GtkApplication* app, const char* command) {
  GtkWindow* window = active_window(app);
  if (WebKitWebView* view = window ? find_web_view(GTK_WIDGET(window)) : nullptr) {
    webkit_web_view_execute_editing_command(view, command);
  }
}

void run_entry(MenuRuntime& rt, MenuRole role, const std::string& id) {
  switch (role) {
    case MenuRole::Item:
      if (rt.actions.on_item) rt.actions.on_item(id);
      return;
    // Separators get no action, so this case never runs from a menu.
    case MenuRole::Separator:
      return;
    case MenuRole::About:
      // With no active window the dialog opens without a parent.
      gtk_show_about_dialog(active_window(rt.app), "program-name", rt.actions.product_name.c_str(), "version",
                            rt.actions.version.c_str(), nullptr);
      return;
    case MenuRole::Quit:
      g_application_quit(G_APPLICATION(rt.app));
      return;
    case MenuRole::Undo:
      edit(rt.app, WEBKIT_EDITING_COMMAND_UNDO);
      return;
    case MenuRole::Redo:
      edit(rt.app, WEBKIT_EDITING_COMMAND_REDO);
      return;
    case MenuRole::Cut:
      edit(rt.app, WEBKIT_EDITING_COMMAND_CUT);
      return;
    case MenuRole::Copy:
      edit(rt.app, WEBKIT_EDITING_COMMAND_COPY);
      return;
    case MenuRole::Paste:
      edit(rt.app, WEBKIT_EDITING_COMMAND_PASTE);
      return;
    case MenuRole::SelectAll:
      edit(rt.app, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      return;
    case MenuRole::Minimize:
      if (GtkWindow* w = active_window(rt.app)) gtk_window_iconify(w);
      return;
    case MenuRole::CloseWindow:
      // A close request like the window's own button, so each window's close rule applies.
      if (GtkWindow* w = active_window(rt.app)) gtk_window_close(w);
      return;
  }
}

// One per action; freed by free_action_data when the activate handler is disconnected, as happens
// when the action is finalised.
struct ActionData {
  MenuRuntime* rt;
  MenuRole role;
  std::string id;
};

void on_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* a = static_cast<ActionData*>(data);
  run_entry(*a->rt, a->role, a->id);
}

void on_reopen(GSimpleAction*, GVariant*, gpointer data) {
  auto* rt = static_cast<MenuRuntime*>(data);
  if (rt->actions.on_reopen) rt->actions.on_reopen();
}

// Its signature matches GtkApplication's window-added, so it also serves the loop over existing
// windows.
void hide_window_menubar(GtkApplication*, GtkWindow* window, gpointer) {
  if (GTK_IS_APPLICATION_WINDOW(window)) {
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  }
}

void free_action_data(gpointer data, GClosure*) { std::unique_ptr<ActionData> owned(static_cast<ActionData*>(data)); }

GObjectPtr<GSimpleAction> new_action(GtkApplication* app, const std::string& name) {
  auto action = adopt(g_simple_action_new(name.c_str(), nullptr));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  return action;
}

}  // namespace

// The entry's id is the action name, so two entries with the same id share one name and the later
// action replaces the earlier in the map.
std::string menu_action_name(const MenuEntry& entry) { return entry.id; }

GObjectPtr<GMenu> build_menu_model(const std::vector<Submenu>& menu, bool with_reopen, const std::string& product) {
  auto root = adopt(g_menu_new());
  if (with_reopen) {
    auto top = adopt(g_menu_new());
    const std::string title = "Show " + product;
    g_menu_append(top.get(), title.c_str(), (std::string("app.") + kReopenAction).c_str());
    g_menu_append_section(root.get(), nullptr, G_MENU_MODEL(top.get()));
  }
  for (const auto& sub : menu) {
    auto submenu = adopt(g_menu_new());
    auto section = adopt(g_menu_new());
    // Appends the current section only if it holds items, then starts a new one, so leading or
    // doubled separators add no empty section: Undo, separator, separator, Copy gives two
    // sections.
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = adopt(g_menu_new());
    };
    for (const auto& entry : sub.entries) {
      if (entry.role == MenuRole::Separator) {
        flush();
        continue;
      }
      const std::string action = "app." + menu_action_name(entry);
      auto item = adopt(g_menu_item_new(entry.title.c_str(), action.c_str()));
      if (!entry.accelerator.empty()) {
        // The accel attribute only labels the item; the key binding itself is set in
        // install_app_menu.
        g_menu_item_set_attribute(item.get(), "accel", "s", entry.accelerator.c_str());
      }
      g_menu_append_item(section.get(), item.get());
    }
    flush();
    g_menu_append_submenu(root.get(), sub.title.c_str(), G_MENU_MODEL(submenu.get()));
  }
  return root;
}

void install_app_menu(GtkApplication* app, const std::vector<Submenu>& menu, MenuActions actions) {
  // Owned by the application object: the actions' closures point at it.
  auto owned = std::make_unique<MenuRuntime>(MenuRuntime{app, std::move(actions)});
  MenuRuntime* rt = owned.get();
  // Ownership passes to the application object, which deletes the runtime when it is finalised or
  // the key is set again.
  g_object_set_data_full(G_OBJECT(app), "quorv-menu-runtime", owned.release(),
                         [](gpointer p) { std::unique_ptr<MenuRuntime> gone(static_cast<MenuRuntime*>(p)); });
  for (const auto& sub : menu) {
    for (const auto& entry : sub.entries) {
      if (entry.role == MenuRole::Separator) continue;
      auto action = new_action(app, menu_action_name(entry));
      auto data = std::make_unique<ActionData>(ActionData{rt, entry.role, entry.id});
      g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_action), data.release(), free_action_data,
                            GConnectFlags{});
      if (!entry.accelerator.empty()) {
        const std::string detailed = "app." + menu_action_name(entry);
        const char* accels[] = {entry.accelerator.c_str(), nullptr};
        // Only entries with an accelerator get a binding, one key per action.
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
      }
    }
  }
  auto reopen = new_action(app, kReopenAction);
  // No destroy notify: rt belongs to the application object.
  g_signal_connect(reopen.get(), "activate", G_CALLBACK(on_reopen), rt);

  auto model = build_menu_model(menu, false, rt->actions.product_name);
  gtk_application_set_menubar(app, G_MENU_MODEL(model.get()));
  GList* windows = gtk_application_get_windows(app);
  // Windows that already exist are handled here; later ones through window-added.
  for (GList* l = windows; l; l = l->next) hide_window_menubar(app, GTK_WINDOW(l->data), nullptr);
  g_signal_connect(app, "window-added", G_CALLBACK(hide_window_menubar), nullptr);
}

}  // namespace quorv::platform
