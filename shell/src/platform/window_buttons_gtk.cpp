/*
 * Draws the shell's own close, minimise and maximise buttons over the top of a web view and keeps
 * them, and the page's idea of where they sit, in step with the desktop's gtk-decoration-layout
 * setting. wrap_with_window_buttons puts the view under an overlay, fills a button box from the
 * parsed layout and injects a script that marks the layout into the page. A Chrome record, owned
 * by the window through its object data, holds the state every handler here shares: the box, the
 * maximise button, the current layout and the injected script. A change of the setting rebuilds
 * the buttons and re-marks both future loads and the page already shown; a change of window state
 * only swaps the maximise icon.
 */
#include "platform/window_buttons_gtk.hpp"

#include <memory>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/window_chrome.hpp"

namespace quorv::platform {
namespace {

// Neutral greys read on the page's light and dark themes alike; close turns red under the pointer
// as desktops usually draw it.
constexpr const char* kButtonCss =
    ".quorv-window-buttons button {"
    "  min-width: 24px; min-height: 24px; padding: 0; margin: 0;"
    "  border: none; border-radius: 999px; box-shadow: none; outline: none;"
    "  background: alpha(#8a8a8a, 0.18); color: #808080; -gtk-icon-shadow: none;"
    "}"
    ".quorv-window-buttons button:hover { background: alpha(#8a8a8a, 0.36); }"
    ".quorv-window-buttons button:active { background: alpha(#8a8a8a, 0.5); }"
    ".quorv-window-buttons button.close:hover { background: #d9454b; color: #ffffff; }"
    ".quorv-window-buttons button.close:active { background: #b8363c; color: #ffffff; }";

// Per-window state that the signal handlers reach through a raw pointer; the window's object data
// deletes it, so it lives as long as the window does.
struct Chrome {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* box = nullptr;            // owned by the overlay
  GtkWidget* maximize = nullptr;       // the maximise button while the layout has one
  // One reference is held here; tell_page replaces it and the destructor releases it.
  WebKitUserScript* script = nullptr;  // the layout mark for the next page loads
  ButtonLayout layout;
  int strip_height = 0;
  // Handler id on the process-wide GtkSettings, which outlives any window; 0 once disconnected.
  gulong settings_handler = 0;

  // Zeroing the id lets both the window's destroy handler and the destructor call this; the second
  // call does nothing.
  void forget_settings() {
    if (settings_handler) g_signal_handler_disconnect(gtk_settings_get_default(), settings_handler);
    settings_handler = 0;
  }

  ~Chrome() {
    forget_settings();
    if (script) webkit_user_script_unref(script);
  }
};

// Installs the style sheet once per process for the default screen; without a screen it returns
// without setting the flag, so a later window tries again.
void ensure_css() {
  static bool installed = false;
  if (installed) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kButtonCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

// Copies the setting out so the GLib string can be freed; an unset value gives an empty string,
// which parse_button_layout turns into the default layout.
std::string desktop_layout() {
  gchar* value = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// Does nothing when the layout has no maximise button; otherwise the icon, tooltip and accessible
// name follow the window's current maximised state.
void set_maximize_icon(Chrome& chrome) {
  if (!chrome.maximize) return;
  const bool maximized = gtk_window_is_maximized(chrome.window);
  gtk_button_set_image(GTK_BUTTON(chrome.maximize),
                       gtk_image_new_from_icon_name(maximized ? "window-restore-symbolic" : "window-maximize-symbolic",
                                                    GTK_ICON_SIZE_MENU));
  gtk_widget_set_tooltip_text(chrome.maximize, maximized ? "Restore" : "Maximise");
  AtkObject* accessible = gtk_widget_get_accessible(chrome.maximize);
  if (accessible) atk_object_set_name(accessible, maximized ? "Restore" : "Maximise");
}

// The defaults describe Close and the other two cases overwrite them. The style name is both the
// widget name and a CSS class, so the close:hover and close:active rules match the close button
// only.
GtkWidget* make_button(Chrome& chrome, WindowButton which) {
  const char* icon = "window-close-symbolic";
  const char* name = "Close";
  const char* style = "close";
  if (which == WindowButton::Minimize) {
    icon = "window-minimize-symbolic";
    name = "Minimise";
    style = "minimize";
  } else if (which == WindowButton::Maximize) {
    icon = "window-maximize-symbolic";
    name = "Maximise";
    style = "maximize";
  }
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_name(button, style);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), style);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "titlebutton");
  // The keyboard stays with the page.
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_tooltip_text(button, name);
  if (AtkObject* accessible = gtk_widget_get_accessible(button)) atk_object_set_name(accessible, name);
  gtk_widget_set_size_request(button, kButtonSize, kButtonSize);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  GtkWindow* window = chrome.window;
  switch (which) {
    case WindowButton::Close:
      // Through delete-event, so whoever watches the window decides what closing means.
      g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_window_close), window);
      break;
    case WindowButton::Minimize:
      g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_window_iconify), window);
      break;
    case WindowButton::Maximize:
      g_signal_connect_swapped(button, "clicked", G_CALLBACK(toggle_maximized), window);
      // Remembered so that set_maximize_icon can swap the icon when the window's state changes.
      chrome.maximize = button;
      break;
  }
  return button;
}

// Destroys the old buttons before adding the new ones. maximize is cleared first so it does not
// point at a destroyed button when the new layout has none. The box sits on the layout's side,
// with kButtonEdge as a margin on that side only.
void fill_buttons(Chrome& chrome) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(chrome.box));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  chrome.maximize = nullptr;
  for (WindowButton b : chrome.layout.buttons) gtk_container_add(GTK_CONTAINER(chrome.box), make_button(chrome, b));
  const bool left = chrome.layout.side == ButtonSide::Left;
  gtk_widget_set_halign(chrome.box, left ? GTK_ALIGN_START : GTK_ALIGN_END);
  gtk_widget_set_margin_start(chrome.box, left ? kButtonEdge : 0);
  gtk_widget_set_margin_end(chrome.box, left ? 0 : kButtonEdge);
  set_maximize_icon(chrome);
  gtk_widget_show_all(chrome.box);
}

// The mark for pages loaded from now on, and for the page already shown.
void tell_page(Chrome& chrome, bool loaded) {
  // The old script is removed and unreffed before the new one is added, so only one layout mark
  // runs at document start. With loaded true, the same source also runs in the page already shown.
  const std::string source = button_layout_script(chrome.layout);
  if (chrome.script) {
    webkit_user_content_manager_remove_script(chrome.content.get(), chrome.script);
    webkit_user_script_unref(chrome.script);
  }
  chrome.script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(chrome.content.get(), chrome.script);
  if (loaded) {
    webkit_web_view_evaluate_javascript(chrome.view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// Returns early when the parsed layout is unchanged, for example when only a "menu" or "spacer"
// entry moved, so nothing is rebuilt.
void on_layout_changed(GObject*, GParamSpec*, gpointer data) {
  auto* chrome = static_cast<Chrome*>(data);
  const ButtonLayout layout = parse_button_layout(desktop_layout());
  if (layout == chrome->layout) return;
  chrome->layout = layout;
  fill_buttons(*chrome);
  tell_page(*chrome, true);
}

// Returns FALSE so that other handlers of the event still run.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) set_maximize_icon(*static_cast<Chrome*>(data));
  return FALSE;
}

}  // namespace

// The monitor the window will most likely open on: the primary one, else the first.
Size primary_work_area() {
  // Without a display or a monitor it returns an empty Size, which fit_within takes as no limit.
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Size{area.width, area.height};
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

GtkWidget* wrap_with_window_buttons(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                                    int strip_height) {
  ensure_css();
  // A title bar widget that is never shown: the window keeps its client-side frame (resize edges,
  // shadow) and the system draws no title bar of its own.
  gtk_window_set_titlebar(window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));

  // Owned here until it is handed to the window's object data below.
  auto chrome = std::make_unique<Chrome>();
  chrome->window = window;
  chrome->view = view;
  chrome->content = retain(content);
  chrome->strip_height = strip_height;
  chrome->layout = parse_button_layout(desktop_layout());

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  chrome->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kButtonSpacing);
  gtk_style_context_add_class(gtk_widget_get_style_context(chrome->box), "quorv-window-buttons");
  gtk_widget_set_valign(chrome->box, GTK_ALIGN_START);
  // Centres the buttons vertically in the strip; for example, strip_height 40 gives a top margin
  // of (40 - 24) / 2 = 8.
  gtk_widget_set_margin_top(chrome->box, (strip_height - kButtonSize) / 2);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), chrome->box);
  fill_buttons(*chrome);
  // false because the view has shown no page yet; the document-start script covers the first load.
  tell_page(*chrome, false);

  Chrome* raw = chrome.get();
  // The handler sits on the global settings object, so it has to be disconnected when the window
  // is destroyed, before Chrome is freed.
  raw->settings_handler =
      g_signal_connect(gtk_settings_get_default(), "notify::gtk-decoration-layout", G_CALLBACK(on_layout_changed), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  // The view goes with the window; a later layout change must not reach for it.
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Chrome*>(data)->forget_settings(); }), raw);
  // From here the window owns Chrome; its destroy notify deletes it, and ~Chrome unrefs the script
  // and finds the settings handler already disconnected.
  g_object_set_data_full(G_OBJECT(window), "quorv-window-buttons", chrome.release(),
                         [](gpointer p) { std::unique_ptr<Chrome> gone(static_cast<Chrome*>(p)); });
  gtk_widget_show(overlay);
  return overlay;
}

}  // namespace quorv::platform
