#pragma once
// The shell's own window buttons on GTK: the system title bar gives way (client-side decorations
// stay, with their resize edges and shadow) and close, minimise and maximise are drawn over the
// top of the web view, on the side the desktop's button layout names. The page is told that side.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/window_chrome.hpp"

namespace quorv::platform {

// Builds the window's content: the view under an overlay that holds the buttons, centred in a
// strip of strip_height pixels. Returns the widget to add to the window. The buttons follow later
// changes of the desktop's layout and go with the window.
GtkWidget* wrap_with_window_buttons(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                                    int strip_height);

// The work area of the monitor a new window most likely opens on (the primary one, else the
// first); empty without a display.
Size primary_work_area();

// Maximises a window, or restores a maximised one.
void toggle_maximized(GtkWindow* window);

}  // namespace quorv::platform
