// The updater's confirmation dialog on a real display: its texts and buttons, and how each way of
// ending it answers.
#include "platform/update_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <deque>
#include <optional>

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

}  // namespace
