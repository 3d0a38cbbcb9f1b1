// The desktop side of the shell on a real GtkApplication: the window watch with its held-back
// close, showing and hiding, and addresses handed to the open handler. Needs a display
// (scripts/test-env).
#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/instance_shell.hpp"
#include "support/web_data.hpp"

using quorv::Result;
using quorv::platform::AppOptions;
using quorv::platform::DesktopApp;
using quorv::platform::WindowEvent;
using ::testing::ElementsAre;

namespace {

// Gives each test a fresh temporary data directory and an application id of its own. Every test is
// skipped without a DISPLAY.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // mkdtemp rewrites the XXXXXX in place, so the path is copied into dir_ before t goes out of
    // scope.
    char t[] = "/tmp/quorv-instance-XXXXXX";
    dir_ = mkdtemp(t);
    static int serial = 0;
    // The counter gives each test in the process a distinct id, e.g. instancetest1 then
    // instancetest2, so a name one test left on the bus is not met by the next.
    options_.application_id = "app.quorvanel.instancetest" + std::to_string(++serial);
    options_.product_name = "Quorvanel";
    options_.version = "0.0.0";
    options_.data_dir = (dir_ / "webdata").string();
    // Single-instance mode is off by default; only the relaunch test turns it on.
    options_.unique = false;
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped, so then there is nothing to remove.
    if (!dir_.empty()) quorv::testing::remove_web_data(dir_);
  }

  // Runs the application until its first activation, which quits it; returns its exit status.
  int launch_and_quit_on_activation(int& activations) {
    auto app = DesktopApp::create(options_);
    // The setup step does nothing and succeeds; only the activation handler counts and quits.
    return app->run([](DesktopApp&) -> Result<void> { return {}; },
                    [&](DesktopApp& a) {
                      ++activations;
                      a.quit();
                    });
  }

  std::filesystem::path dir_;
  AppOptions options_;
};

TEST_F(Instance, ALaunchWithAddressesHandsTheirTextsOverUnchangedInsteadOfActivating) {
  // Percent escapes, a plus sign and a fragment must reach the handler byte for byte, with no
  // decoding.
  options_.open_arguments = {"quorvanel-desktop://auth?id=x&code=y", "quorvanel-desktop://auth?id=%E2%9C%93&code=a+b",
                             "https://example.com/path?q=1#frag"};
  auto app = DesktopApp::create(options_);
  std::vector<std::string> opened;
  int activations = 0;
  // The handler quits the application itself, since no activation is expected to do it.
  quorv::platform::install_open_handler(*app, [&](std::vector<std::string> addresses) {
    opened = std::move(addresses);
    app->quit();
  });
  const int status = app->run([](DesktopApp&) -> Result<void> { return {}; },
                              [&](DesktopApp& a) {
                                ++activations;
                                a.quit();
                              });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(opened, options_.open_arguments);
  // Addresses replace activation rather than adding to it.
  EXPECT_EQ(activations, 0);
}

// With no open handler installed, the same kind of address is dropped and an ordinary activation
// follows.
TEST_F(Instance, WithoutAnOpenHandlerAddressesAreIgnoredAndTheLaunchActivates) {
  options_.open_arguments = {"quorvanel-desktop://auth?id=x&code=y"};
  int activations = 0;
  const int status = launch_and_quit_on_activation(activations);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(activations, 1);
}

TEST_F(Instance, AWatchedWindowHoldsItsCloseBackAndIsHiddenAndShownOnRequest) {
  auto app = DesktopApp::create(options_);
  auto shell = quorv::platform::make_gtk_shell_platform(*app, "Quorvanel", "0.0.0", "quorvanel");
  std::vector<WindowEvent> events;
  std::vector<std::string> visibility;
  auto visible = [&] {
    auto* w = static_cast<GtkWidget*>(app->native_window("main"));
    return w && gtk_widget_get_visible(w);
  };
  const int status = app->run(
      [&](DesktopApp& a) -> Result<void> {
        quorv::platform::WindowSpec spec;
        spec.label = "main";
        spec.title = "Quorvanel";
        spec.uri = "app://localhost/app";
        // A failed window creation or watch is returned from setup, which ends run with an error
        // status that the test then checks.
        if (auto r = shell->create_window(spec); !r) return r;
        // Watching a label that has no window fails.
        EXPECT_FALSE(shell->watch_window("elsewhere", [](WindowEvent) {}));
        if (auto r = shell->watch_window("main", [&](WindowEvent e) { events.push_back(e); }); !r) return r;
        shell->set_minimum_size("main", 800, 600);
        // The close passes through the watched window's rule, which reports CloseRequested and
        // leaves the window shown.
        gtk_window_close(GTK_WINDOW(a.native_window("main")));
        // Posted so the checks run on a later turn of the main loop, after the close request has
        // been handled.
        a.post_to_ui([&] {
          visibility.push_back(std::string("after close: ") + (visible() ? "shown" : "hidden"));
          shell->hide_window("main");
          visibility.push_back(std::string("after hide: ") + (visible() ? "shown" : "hidden"));
          shell->show_window("main");
          visibility.push_back(std::string("after show: ") + (visible() ? "shown" : "hidden"));
          shell->show_window("missing");  // ignored
          // The desktop turning dark reaches the watched window's handler.
          GtkSettings* settings = gtk_settings_get_default();
          gboolean was = FALSE;
          g_object_get(settings, "gtk-application-prefer-dark-theme", &was, nullptr);
          // Flipping the setting and flipping it back gives two theme changes and leaves the
          // desktop's setting as it was.
          g_object_set(settings, "gtk-application-prefer-dark-theme", !was, nullptr);
          g_object_set(settings, "gtk-application-prefer-dark-theme", was, nullptr);
          a.quit();
        });
        return {};
      },
      nullptr);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), WindowEvent::CloseRequested);
  EXPECT_THAT(visibility, ElementsAre("after close: shown", "after hide: hidden", "after show: shown"));
  EXPECT_EQ(std::count(events.begin(), events.end(), WindowEvent::SystemThemeChanged), 2);
}

}  // namespace

namespace {

// An instance that holds the application's name and dies as soon as it is asked anything: what
// a relaunch meets right after a crash, before the bus has let go of the name. Its connection
// is its own, so the launch under test talks to it through the bus like to another process.
class DyingInstance {
 public:
  // Builds a private connection instead of using the shared session bus object, so it holds a
  // unique bus name apart from the launch under test.
  explicit DyingInstance(const std::string& name) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (!connection_) {
      ADD_FAILURE() << "no session bus: " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    // Closing the connection from on_message must not end the test process.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    g_dbus_connection_add_filter(connection_, &DyingInstance::on_message, this, nullptr);
    // Flag 4 is DO_NOT_QUEUE: if the name is already owned, the request fails at once rather than
    // waiting in line.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    // A reply of 1 means primary owner. result stays 0 when the call failed.
    EXPECT_EQ(result, 1u) << (error ? error->message : "the name is taken");
    g_clear_error(&error);
  }
  ~DyingInstance() {
    if (connection_) g_object_unref(connection_);
  }
  DyingInstance(const DyingInstance&) = delete;
  DyingInstance& operator=(const DyingInstance&) = delete;

  bool was_asked() const { return asked_; }

 private:
  // On the bus's worker thread: the first question to this instance drops it off the bus unanswered.
  static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                  gpointer data) {
    auto* self = static_cast<DyingInstance*>(data);
    // Outgoing traffic, signals and replies pass through untouched.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    // Atomic because this runs on the worker thread while was_asked is read on the test thread.
    self->asked_ = true;
    // Dropping off the bus releases the name, which the asking launch can then take.
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    // A filter that returns null must release the message it was handed.
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_ = nullptr;
  std::atomic<bool> asked_{false};
};

TEST_F(Instance, ALaunchRightAfterTheLastInstanceDiedBecomesTheInstance) {
  // Unique, so the launch first looks for an existing owner of its name and asks it.
  options_.unique = true;
  DyingInstance previous(options_.application_id);
  int activations = 0;
  const int status = launch_and_quit_on_activation(activations);
  // The launch did contact the dying instance, and still ran and activated itself once.
  EXPECT_TRUE(previous.was_asked());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(activations, 1);
}

}  // namespace
