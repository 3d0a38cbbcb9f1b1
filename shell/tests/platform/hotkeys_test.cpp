/*
 * Checks two things about X11 global hot keys: that textual accelerators become GTK-style key
 * strings, and that a hot key registered through make_global_hotkeys is held on the X server while
 * a GtkApplication runs and given back once it quits. Whether the key is held is probed from
 * outside. A second Xlib connection tries the same grab, while a process-wide error handler sets
 * the refused flag if the server answers BadAccess.
 */
#include "platform/global_hotkeys.hpp"

#include "support/xlib.hpp"
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace quorv::platform {
namespace {

TEST(X11Keystring, MapsTheCanonicalAcceleratorToKeyNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Control+Alt+Space", "<Control><Alt>space"},
      {"Shift+Command+K", "<Shift><Super>k"},
      {"Control+5", "<Control>5"},
      {"Alt+F12", "<Alt>F12"},
      {"Control+Alt+Shift+Command+Up", "<Control><Alt><Shift><Super>Up"},
      {"Meta+K", ""},
      {"Control+Minus", ""},
  };
  // "Command" becomes <Super> and letters are lowercased. The last two inputs are expected to give
  // an empty string.
  for (const auto& [accelerator, keystring] : cases) EXPECT_EQ(x11_keystring(accelerator), keystring) << accelerator;
}

// Whether another X client could grab Control+Alt+F7 right now: the X server refuses a grab that
// a client already holds.
bool refused;
// Xlib error handlers receive no user data, hence the file-level flag.
int note_refusal(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;
}
bool another_client_can_grab_control_alt_f7() {
  // The probe uses a connection of its own, so the server treats it as a separate client.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  refused = false;
  auto* previous = XSetErrorHandler(note_refusal);
  const KeyCode key = XKeysymToKeycode(d, XK_F7);
  XGrabKey(d, key, ControlMask | Mod1Mask, DefaultRootWindow(d), 0, GrabModeAsync, GrabModeAsync);
  // X errors arrive asynchronously. The sync makes the server answer the grab, and the handler
  // run, before refused is read.
  XSync(d, 0);
  XUngrabKey(d, key, ControlMask | Mod1Mask, DefaultRootWindow(d));
  XSync(d, 0);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return !refused;
}

struct HotkeysRun {
  std::unique_ptr<GlobalHotkeys> hotkeys;
  bool registered = false;
  bool held_while_running = false;
};

TEST(KeybinderHotkeys, GivesTheKeysBackWhenTheApplicationQuitsNotWhenItIsGone) {
  if (!std::getenv("DISPLAY")) {
    ADD_FAILURE() << "needs a display: run under scripts/test-env";
    return;
  }
  HotkeysRun run;
  GtkApplication* app = gtk_application_new("app.quorvanel.hotkeystest", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto* r = static_cast<HotkeysRun*>(data);
                     r->hotkeys = make_global_hotkeys();
                     r->registered = r->hotkeys->register_hotkey("Control+Alt+F7", [](std::uint32_t) {});
                     // Probed inside activate, while the application is still running.
                     r->held_while_running = !another_client_can_grab_control_alt_f7();
                     g_application_quit(a);
                   }),
                   &run);
  g_application_run(G_APPLICATION(app), 0, nullptr);
  EXPECT_TRUE(run.registered);
  EXPECT_TRUE(run.held_while_running);
  // The application has quit but is still winding down: its hot keys object lives on.
  EXPECT_TRUE(another_client_can_grab_control_alt_f7());
  // The hot keys object is destroyed before the application is released.
  run.hotkeys.reset();
  g_object_unref(app);
}

}  // namespace
}  // namespace quorv::platform
