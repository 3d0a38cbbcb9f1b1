// The updater's confirmation dialog on a real display: its texts and buttons, and how each way of
// ending it answers.
#include "platform/update_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/theme_gtk.hpp"

namespace {

// Runs posted work when the test pumps it, on the test's (GTK) thread.
class QueueHost : public quorv::platform::WebviewHost {
 public:
  void post_to_ui(std::function<void()> fn) override { queue.push_back(std::move(fn)); }
  void emit(std::string_view, std::string_view, std::string) override {}
  std::optional<std::string> window_uri(std::string_view) const override { return std::nullopt; }
  void set_invoke_handler(quorv::platform::InvokeHandler) override {}
  void pump() {
    while (!queue.empty()) {
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
  std::deque<std::function<void()>> queue;
};

GtkWidget* open_dialog() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// The labels of the cancelling and the confirming button.
std::vector<std::string> button_labels(GtkWidget* dialog) {
  std::vector<std::string> out;
  for (int response : {2, 1}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    out.emplace_back(button ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)");
  }
  return out;
}

class ConfirmDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  }
  GtkWidget* show(std::optional<bool>& answer) {
    quorv::platform::show_confirm_dialog(
        host_, "main",
        {"Restart Quorvanel to install the update?", "Your saved tasks and pending sync changes will be retained.",
         "Restart and update", "Later"},
        [&answer](bool yes) {
          EXPECT_FALSE(answer.has_value()) << "answered twice";
          answer = yes;
        });
    EXPECT_EQ(open_dialog(), nullptr) << "shown only on the GTK thread's turn";
    host_.pump();
    return open_dialog();
  }
  QueueHost host_;
};

TEST_F(ConfirmDialogTest, ShowsTheTextsAndTheTwoButtons) {
  std::optional<bool> answer;
  GtkWidget* dialog = show(answer);
  ASSERT_NE(dialog, nullptr);
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
  EXPECT_STREQ(text, "Restart Quorvanel to install the update?");
  EXPECT_STREQ(secondary, "Your saved tasks and pending sync changes will be retained.");
  g_free(text);
  g_free(secondary);
  EXPECT_EQ(button_labels(dialog), (std::vector<std::string>{"Later", "Restart and update"}));
  gtk_widget_destroy(dialog);
  EXPECT_EQ(answer, false);
}

TEST_F(ConfirmDialogTest, OnlyTheConfirmingButtonConfirms) {
  struct Case {
    const char* name;
    std::function<void(GtkWidget*)> end;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"Restart and update", [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), 1); }, true},
      {"Later", [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), 2); }, false},
      {"closed", [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); }, false},
      {"destroyed with its window", [](GtkWidget* d) { gtk_widget_destroy(d); }, false},
  };
  for (const auto& c : cases) {
    std::optional<bool> answer;
    GtkWidget* dialog = show(answer);
    ASSERT_NE(dialog, nullptr) << c.name;
    c.end(dialog);
    EXPECT_EQ(answer, c.confirmed) << c.name;
    EXPECT_EQ(open_dialog(), nullptr) << c.name << ": the dialog is gone";
  }
}

// The mean brightness (0 black to 255 white) of the window as GTK paints it, once a frame asked
// for after this call has been drawn: -1 when it never was. A loaded machine can take seconds to
// draw, so a fixed pause could read the style from before. The window is painted again into an
// image of its own rather than read back from the screen: other tests share the display, and a
// window of theirs over this one (a dialog of the same size lands in the same place) would be read
// instead.
double brightness(GtkWidget* window) {
  bool drawn = false;
  const gulong handler = g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) {
                                                  *static_cast<bool*>(flag) = true;
                                                  return FALSE;
                                                }),
                                                &drawn);
  gtk_widget_queue_draw(window);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!drawn && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!drawn) g_usleep(20000);
  }
  g_signal_handler_disconnect(window, handler);
  const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  if (!drawn || w <= 0 || h <= 0) return -1;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* px = cairo_image_surface_get_data(image);
  // Only what the window paints solid counts: a frame's shadow or rounded corners leave pixels
  // (partly) transparent, which would read as black.
  double sum = 0;
  long solid = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(px + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      if ((p >> 24) != 0xff) continue;
      sum += 0.2126 * ((p >> 16) & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * (p & 0xff);
      ++solid;
    }
  }
  cairo_surface_destroy(image);
  return solid > 0 ? sum / static_cast<double>(solid) : -1;
}

TEST_F(ConfirmDialogTest, IsDrawnInTheApplicationsAppearanceWhateverTheDesktopPrefers) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
  // A light desktop, then a dark one: the dialog follows the application either way.
  const gboolean desktops[] = {FALSE, TRUE};
  for (const gboolean desktop_dark : desktops) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", desktop_dark, "gtk-theme-name", "Adwaita", nullptr);
    quorv::platform::ThemeWatch watch([] {});
    for (const char* appearance : {"dark", "light", "dark"}) {
      watch.follow(appearance);
      std::optional<bool> answer;
      GtkWidget* dialog = show(answer);
      ASSERT_NE(dialog, nullptr);
      const double level = brightness(dialog);
      const bool dark = std::string_view(appearance) == "dark";
      EXPECT_GE(level, 0) << appearance << ": the dialog was never drawn";
      if (dark) {
        EXPECT_LT(level, 100) << appearance << " on a desktop that is " << (desktop_dark ? "dark" : "light");
      } else {
        EXPECT_GT(level, 180) << appearance << " on a desktop that is " << (desktop_dark ? "dark" : "light");
      }
      gtk_widget_destroy(dialog);
    }
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", prefer, "gtk-theme-name", theme, nullptr);
  g_free(theme);
}

}  // namespace
