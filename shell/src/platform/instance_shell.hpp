#pragma once
// What the shell's start-up and its window, menu and launch handlers need from the desktop, on
// top of the web view host: windows shown, hidden and watched, the application menu with its tray
// counterpart, and the addresses a launch asks to open. The GTK implementation is beside it;
// unit tests use a fake. No toolkit type appears here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_app.hpp"
#include "platform/menu_model.hpp"
#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv::platform {

enum class WindowEvent {
  CloseRequested,  // the close was held back; the handler decides what happens
  FocusGained,
  FocusLost,
  SystemThemeChanged,  // the desktop's light/dark preference changed
};

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;

  virtual WebviewHost& host() = 0;
  // The user's data directory ($XDG_DATA_HOME, else ~/.local/share).
  virtual std::string user_data_dir() = 0;

  // GTK thread only, like everything below.
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual void set_minimum_size(std::string_view label, int width, int height) = 0;
  // Un-minimises, shows and focuses; hides. A missing window is ignored.
  virtual void show_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  // The window's close requests go to the handler instead of closing it; so do its focus changes
  // and the desktop's theme changes while it exists.
  virtual Result<void> watch_window(std::string_view label, std::function<void(WindowEvent)> handler) = 0;
  // The application's appearance ("light", "dark" or "system") for what the desktop itself draws:
  // window frames, native dialogs, and the system theme the web views report under "system".
  virtual void follow_appearance(std::string_view appearance) = 0;

  // The application menu with its accelerators, and the same items in a tray menu where the
  // desktop has a tray (with an item that reopens the application). on_item gets the id of a
  // chosen Item; the standard items are carried out by the platform.
  virtual Result<void> install_menu(const std::vector<Submenu>& menu, std::function<void(std::string)> on_item,
                                    std::function<void()> on_reopen) = 0;
};

// The desktop implementation over a DesktopApp, which must outlive it.
std::unique_ptr<ShellPlatform> make_gtk_shell_platform(DesktopApp& app, std::string product_name, std::string version,
                                                       std::string icon_name);

// Before DesktopApp::run: the application accepts addresses to open. Every launch with addresses
// (the first, or a later one handed over to the running instance) calls on_open with their texts
// on the GTK thread instead of activating.
void install_open_handler(DesktopApp& app, std::function<void(std::vector<std::string>)> on_open);

}  // namespace quorv::platform
