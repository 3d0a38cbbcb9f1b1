#include "platform/update_gtk.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/desktop_app.hpp"

namespace quorv::platform {
namespace {

constexpr int kConfirm = 1;
constexpr int kCancel = 2;

struct Pending {
  std::function<void(bool)> done;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (auto done = std::exchange(pending->done, nullptr)) done(response == kConfirm);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the dialog goes away; a dialog destroyed without a response counts as cancelled.
void on_gone(gpointer data, GClosure*) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  if (pending->done) pending->done(false);
}

}  // namespace

void show_confirm_dialog(WebviewHost& host, std::string parent, ConfirmDialog spec, std::function<void(bool)> done) {
  host.post_to_ui([&host, parent = std::move(parent), spec = std::move(spec), done = std::move(done)]() mutable {
    GtkWindow* owner = nullptr;
    if (auto* app = dynamic_cast<DesktopApp*>(&host)) owner = static_cast<GtkWindow*>(app->native_window(parent));
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", spec.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label.c_str(), kCancel);
    GtkWidget* confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), spec.confirm_label.c_str(), kConfirm);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kConfirm);
    // Enter confirms, as the highlighted button says; "Later" is a Tab or Escape away.
    gtk_widget_grab_focus(confirm);
    // Every way the dialog ends (a button, Escape, closing it, its window going away) is a response.
    auto pending = std::make_unique<Pending>(Pending{std::move(done)});
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending.release(), on_gone, GConnectFlags{});
    gtk_widget_show_all(dialog);
  });
}

void quit_application(WebviewHost& host) {
  host.post_to_ui([&host] {
    if (auto* app = dynamic_cast<DesktopApp*>(&host)) app->quit();
  });
}

}  // namespace quorv::platform
