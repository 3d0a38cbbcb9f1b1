// The application menu on a real GtkApplication. Needs a display (scripts/test-env).
#include "platform/menu_gtk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using quorv::platform::MenuEntry;
using quorv::platform::MenuRole;
using quorv::platform::Submenu;
using ::testing::ElementsAre;

namespace {

// Two submenus. The separators in the first split it into sections.
const std::vector<Submenu> kMenu = {
    {"Quorvanel",
     {{MenuRole::About, "About Quorvanel", "about", ""},
      {MenuRole::Separator, "", "", ""},
      {MenuRole::Item, "Settings…", "settings", "<Control>comma"},
      {MenuRole::Item, "Quick Add Task…", "quick-add", ""},
      {MenuRole::Separator, "", "", ""},
      {MenuRole::Quit, "Quit Quorvanel", "quit", "<Control>q"}}},
    {"Window", {{MenuRole::CloseWindow, "Close Window", "close-window", "<Control>w"}}},
};

// "label -> action [accel]" for every item, sections and submenus flattened in order.
void flatten(GMenuModel* model, const std::string& indent, std::vector<std::string>& out) {
  // A missing attribute leaves its pointer null, which the output turns into empty text.
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* label = nullptr;
    gchar* action = nullptr;
    gchar* accel = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
    // A section link is tested before a submenu link. An item carrying one is printed as
    // "[section]", and its label is not used.
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      out.push_back(indent + "[section]");
      flatten(section, indent + "  ", out);
      // Links come back as new references, released after the recursion.
      g_object_unref(section);
    } else if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      out.push_back(indent + std::string(label ? label : "") + ":");
      flatten(sub, indent + "  ", out);
      g_object_unref(sub);
    } else {
      out.push_back(indent + (label ? label : "") + " -> " + (action ? action : "") +
                    (accel ? " " + std::string(accel) : ""));
    }
    g_free(label);
    g_free(action);
    g_free(accel);
  }
}

// Two separators give three sections: About, then Settings and Quick Add, then Quit. The Window
// submenu has no separator, yet it is still wrapped in one section. Each item's action gets an
// "app." prefix.
TEST(MenuModel, SeparatorsBecomeSectionsAndItemsNameTheirActions) {
  auto model = quorv::platform::build_menu_model(kMenu, false, "Quorvanel");
  std::vector<std::string> lines;
  flatten(G_MENU_MODEL(model.get()), "", lines);
  EXPECT_THAT(lines, ElementsAre("Quorvanel:", "  [section]", "    About Quorvanel -> app.about", "  [section]",
                                 "    Settings… -> app.settings <Control>comma", "    Quick Add Task… -> app.quick-add",
                                 "  [section]", "    Quit Quorvanel -> app.quit <Control>q", "Window:", "  [section]",
                                 "    Close Window -> app.close-window <Control>w"));
}

// The tray form puts a section holding a Show item, bound to app.show, ahead of the first submenu.
TEST(MenuModel, TheTrayMenuStartsWithAnItemThatBringsTheApplicationBack) {
  auto model = quorv::platform::build_menu_model(kMenu, true, "Quorvanel");
  std::vector<std::string> lines;
  flatten(G_MENU_MODEL(model.get()), "", lines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[section]");
  EXPECT_EQ(lines[1], "  Show Quorvanel -> app.show");
  EXPECT_EQ(lines[2], "Quorvanel:");
}

// One registered application for the suite: GTK lets a process register only one.
class AppMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves ready_ false, so each test in the suite skips instead of failing.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) return;
    app_ = gtk_application_new("app.quorvanel.menutest", G_APPLICATION_NON_UNIQUE);
    // Registration comes before install_app_menu. A failed registration also skips the suite.
    if (!g_application_register(G_APPLICATION(app_), nullptr, nullptr)) return;
    quorv::platform::install_app_menu(
        app_, kMenu, {[](std::string id) { items_.push_back(id); }, [] { ++reopened_; }, "Quorvanel", "0.0.0"});
    ready_ = true;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs a display and a registered application";
    // The statics outlive each test, so they are reset here.
    items_.clear();
    reopened_ = 0;
  }
  // Names in the application's action group carry no "app." prefix.
  void activate(const char* action) { g_action_group_activate_action(G_ACTION_GROUP(app_), action, nullptr); }

  static inline GtkApplication* app_ = nullptr;  // lives as long as the test program
  static inline bool ready_ = false;
  static inline std::vector<std::string> items_;
  static inline int reopened_ = 0;
};

TEST_F(AppMenu, ItemsReachTheHandlerWithTheirIdsAndShowReopens) {
  activate("settings");
  activate("quick-add");
  // "show" goes to the reopen callback, not to the item handler.
  activate("show");
  EXPECT_THAT(items_, ElementsAre("settings", "quick-add"));
  EXPECT_EQ(reopened_, 1);
}

TEST_F(AppMenu, AcceleratorsAreSetOnTheApplication) {
  for (auto [action, accel] : {std::pair{"app.settings", "<Control>comma"}, std::pair{"app.quit", "<Control>q"},
                               std::pair{"app.close-window", "<Control>w"}}) {
    gchar** accels = gtk_application_get_accels_for_action(app_, action);
    ASSERT_NE(accels, nullptr);
    // Each action must have at least one accelerator.
    ASSERT_NE(accels[0], nullptr) << action;
    // GTK writes Control as <Primary>; compare what the texts mean.
    guint key = 0, want_key = 0;
    GdkModifierType mods{}, want_mods{};
    gtk_accelerator_parse(accels[0], &key, &mods);
    gtk_accelerator_parse(accel, &want_key, &want_mods);
    EXPECT_EQ(std::pair(key, mods), std::pair(want_key, want_mods)) << action << " " << accels[0];
    g_strfreev(accels);
  }
}

TEST_F(AppMenu, WindowsDoNotDrawTheMenubarAndCloseWindowAsksTheActiveWindowToClose) {
  GtkWidget* window = gtk_application_window_new(app_);
  EXPECT_FALSE(gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(window)));
  int close_requests = 0;
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
                     ++*static_cast<int*>(n);
                     return TRUE;  // held back, as the main window's rule does
                   }),
                   &close_requests);
  gtk_widget_show(window);
  activate("close-window");
  // The request is delivered from the main loop, as a window manager's would be.
  for (int i = 0; i < 100 && close_requests == 0; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(gtk_widget_get_visible(window)) << "the close was held back by the window's own rule";
  gtk_widget_destroy(window);
}

}  // namespace
