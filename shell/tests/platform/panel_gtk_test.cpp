// The panels on the real GTK + WebKitGTK layer: built hidden and undecorated, out of the task bar,
// shown with or without the keyboard, sized in logical units, their page load and close reported.
// Needs a display: run under scripts/test-env (make test does).
#include "platform/panel_gtk.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/desktop_app.hpp"
#include "support/app_options.hpp"
#include "support/packed_assets.hpp"
#include "support/wait_limit.hpp"
#include "support/web_data.hpp"

using quorv::Result;
using quorv::platform::DesktopApp;
using quorv::platform::PanelEvent;
using quorv::platform::PanelSize;
using quorv::platform::PanelSpec;
using quorv::platform::PanelWindows;

namespace {

// The outcome of one panel session, read only after the app's run has returned. The defaults are
// chosen so that a step that never happens fails its check: decorated starts true and
// shown_after_hide starts true, and the test expects both to be false.
struct Observed {
  std::vector<PanelEvent> events;
  bool created_hidden = false;
  bool decorated = true;
  bool skip_taskbar = false;
  bool skip_pager = false;
  bool resizable = false;
  bool shown_after_raise = false;
  bool shown_after_hide = true;
  bool fake_host_refused = false;
  bool timer_ran = false;
  std::optional<quorv::platform::PanelFrame> frame;
  int width_after_resize = 0, height_after_resize = 0;
  bool closed_window_still_exists = false;
};

// Starts a desktop app whose only page comes from packed assets in a fresh temporary folder. It
// creates one hidden panel and then lets the panel's events drive the rest. On PageLoaded it reads
// the window hints, raises the panel, sends a real delete event and asks for a new size. On the
// MovedOrResized that carries that size it records the frame, hides the panel and quits from a
// short timer.
Observed run_panel_session() {
  Observed seen;
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not a
  // string literal.
  char dir_template[] = "/tmp/quorv-panel-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  quorv::testing::PackedAssets assets{{"/index.html", "<!doctype html><title>panel</title><p>panel</p>"}};
  auto app = DesktopApp::create(
      quorv::testing::test_app_options("app.quorvanel.paneltest", dir, assets, "default-src 'none'"));
  std::unique_ptr<PanelWindows> panels;

  const int status = app->run(
      [&](DesktopApp& a) -> Result<void> {
        panels = quorv::platform::make_gtk_panel_windows(a);
        if (!panels) return quorv::fail("no panels");
        PanelSpec spec;
        spec.label = "mini-focus";
        spec.title = "Quorvanel";
        spec.uri = "app://localhost/app/mini-focus";
        spec.content = {320, 190};
        spec.minimum = PanelSize{280, 100};
        spec.maximum = PanelSize{600, 420};
        spec.resizable = true;
        spec.position = std::make_pair(50.0, 60.0);
        bool resized = false;
        // resized is a by-value member of this mutable lambda, not the local above. Setting it at
        // the end of the PageLoaded branch therefore changes only this lambda object, which later
        // events see if they reach the same object.
        auto on_event = [&, resized](PanelEvent e) mutable {
          seen.events.push_back(e);
          auto* w = static_cast<GtkWindow*>(a.native_window("mini-focus"));
          if (e == PanelEvent::MovedOrResized && resized && !seen.timer_ran) {
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            // Configure events from before the resize still carry the old size, such as 320x190.
            // Only the 400x250 one asked for below records results.
            if (width != 400 || height != 250) return;  // an earlier configure
            seen.width_after_resize = width;
            seen.height_after_resize = height;
            // The frame is read while the panel is still shown, before the hide below.
            seen.frame = panels->frame("mini-focus");
            // A timer runs on the GTK thread, after the panel is hidden.
            (void)panels->hide("mini-focus");
            // The timer is scheduled after hide returns, so is_shown inside it sees the hidden
            // state. seen, panels and the app outlive run, so capturing them by reference is fine.
            panels->after(std::chrono::milliseconds(1), [&] {
              seen.timer_ran = true;
              seen.shown_after_hide = panels->is_shown("mini-focus");
              // Quitting ends app->run, which lets the session clean up and return what it saw.
              a.quit();
            });
            return;
          }
          // Events other than PageLoaded and the matching resize are only recorded.
          if (e != PanelEvent::PageLoaded) return;
          seen.decorated = gtk_window_get_decorated(w);
          seen.skip_taskbar = gtk_window_get_skip_taskbar_hint(w);
          seen.skip_pager = gtk_window_get_skip_pager_hint(w);
          seen.resizable = gtk_window_get_resizable(w);
          panels->raise_panel("mini-focus");
          seen.shown_after_raise = panels->is_shown("mini-focus");
          // The close request reaches the handler and the window stays.
          GdkEvent* close = gdk_event_new(GDK_DELETE);
          // gdk_event_free releases the event's reference to its window, so an extra reference is
          // taken here to keep the window's own count balanced.
          close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w))));
          gtk_main_do_event(close);
          gdk_event_free(close);
          // The delete event should arrive as CloseRequested, and the panel must still exist
          // afterwards.
          seen.closed_window_still_exists = panels->exists("mini-focus");
          resized = true;
          // Asked for in logical units, this size is what the MovedOrResized branch waits for.
          panels->resize("mini-focus", 400, 250);
        };
        if (auto made = panels->create_panel(spec, on_event); !made) return made;
        // Checked right after creation and before any event, while the panel has never been
        // raised.
        seen.created_hidden = !panels->is_shown("mini-focus");
        // Never hang: a session that did not finish ends here and the checks below fail.
        panels->after(quorv::testing::kWaitLimit, [&] { a.quit(); });
        return {};
      },
      nullptr);
  // A zero status is expected even when the session stops at the wait limit; the missing results
  // then fail in the test.
  EXPECT_EQ(status, 0);
  quorv::testing::remove_web_data(dir);
  return seen;
}

}  // namespace

TEST(PanelGtk, APanelIsAFloatingWindowShownOnlyWhenAsked) {
  // With no display this is a failure, not a skip.
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs a display: run under scripts/test-env";
  const Observed seen = run_panel_session();
  EXPECT_TRUE(seen.created_hidden);
  ASSERT_FALSE(seen.events.empty());
  EXPECT_NE(std::find(seen.events.begin(), seen.events.end(), PanelEvent::PageLoaded), seen.events.end());
  EXPECT_NE(std::find(seen.events.begin(), seen.events.end(), PanelEvent::CloseRequested), seen.events.end());
  EXPECT_FALSE(seen.decorated);
  EXPECT_TRUE(seen.skip_taskbar);
  EXPECT_TRUE(seen.skip_pager);
  EXPECT_TRUE(seen.resizable);
  EXPECT_TRUE(seen.shown_after_raise);
  EXPECT_TRUE(seen.closed_window_still_exists);
  ASSERT_TRUE(seen.timer_ran);
  EXPECT_EQ(seen.width_after_resize, 400);
  EXPECT_EQ(seen.height_after_resize, 250);
  ASSERT_TRUE(seen.frame);
  // The frame is measured in device pixels. At scale 2, for example, the height must be 500 to
  // give 250 logical units.
  EXPECT_EQ(seen.frame->height / seen.frame->scale, 250);
  EXPECT_FALSE(seen.shown_after_hide);
}

// make_gtk_panel_windows only serves a DesktopApp host. Any other WebviewHost, like this one whose
// stubs do nothing, gets nullptr.
TEST(PanelGtk, AHostThatIsNotTheDesktopGetsNoPanels) {
  struct Host : quorv::platform::WebviewHost {
    void post_to_ui(std::function<void()>) override {}
    void emit(std::string_view, std::string_view, std::string) override {}
    std::optional<std::string> window_uri(std::string_view) const override { return std::nullopt; }
    void set_invoke_handler(quorv::platform::InvokeHandler) override {}
  } host;
  EXPECT_EQ(quorv::platform::make_gtk_panel_windows(host), nullptr);
}
