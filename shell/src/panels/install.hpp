/*
 * Registers the panels as FeatureHooks lambdas that all share one PanelsHolder through a
 * shared_ptr. install_panels fills the holder in order: the GTK panel windows, Panels, the hot
 * keys and GlobalShortcut. When a dispatcher is given, it then installs the panel commands
 * followed by the shortcut commands. Every other hook first checks that its member was built.
 * Before a successful install_panels, each one does nothing, returns false or returns an error.
 */
#pragma once
// Plugs the panels into the setup step: the windows on the desktop, the command bodies, and the
// hooks the menu and the main window's events call. Included by the setup step only.
#include <memory>
#include <string>

#include "core/bridge_script.hpp"
#include "core/feature_hooks.hpp"
#include "core/state_loaders.hpp"
#include "panels/commands.hpp"
#include "panels/panels.hpp"
#include "platform/global_hotkeys.hpp"
#include "platform/panel_gtk.hpp"

namespace quorv::panels {

// Lives as long as the hooks that share it, i.e. as long as the application.
struct PanelsHolder {
  // Filled by install_panels in declaration order. Destruction runs in reverse, so shortcut, whose
  // callbacks point into windows and panels, is destroyed first.
  std::unique_ptr<platform::PanelWindows> windows;
  std::unique_ptr<Panels> panels;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys;
  std::unique_ptr<GlobalShortcut> shortcut;
};

inline void add_panel_hooks(FeatureHooks& hooks, std::string title) {
  auto holder = std::make_shared<PanelsHolder>();
  hooks.install_panels = [holder, title = std::move(title)](Quorv& state, platform::WebviewHost& host,
                                                            ShellActions& shell,
                                                            bridge::Dispatcher* dispatcher) -> Result<void> {
    holder->windows = platform::make_gtk_panel_windows(host);
    // Nothing else is built without windows, so panels and shortcut stay null and every later hook
    // takes its empty path.
    if (!holder->windows) return fail("The panels need the desktop application");
    holder->panels = std::make_unique<Panels>(PanelsContext{
        .quick = state.quick,
        .mini = state.mini,
        .preparing = state.update.preparing,
        .handoff = state.update.handoff,
        .state_dir = state.state_dir,
        .title = title,
        .host = host,
        .windows = *holder->windows,
        .show_main_window = [&shell] { shell.show_main_window(); },
        .init_script = [&state](std::string_view role) { return bridge::bridge_script(role, state.appearance.get()); },
        .write_state_file = [disk = state.disk](const std::filesystem::path& path,
                                                std::string bytes) { disk->write(path, std::move(bytes)); },
    });
    holder->hotkeys = platform::make_global_hotkeys();
    holder->shortcut = std::make_unique<GlobalShortcut>(ShortcutContext{
        .quick = state.quick,
        .hotkeys = *holder->hotkeys,
        .file = state.state_dir / kShortcutFile,
        .write_state_file = [disk = state.disk](
                                const std::filesystem::path& path, std::string bytes,
                                DiskLane::Done done) { disk->write(path, std::move(bytes), std::move(done)); },
        .post_to_ui = [&host](std::function<void()> fn) { host.post_to_ui(std::move(fn)); },
        .after = [windows = holder->windows.get()](std::chrono::milliseconds delay,
                                                   std::function<void()> fn) { windows->after(delay, std::move(fn)); },
        .pressed = [panels = holder->panels.get()](std::uint32_t time) { panels->toggle_quick_add(time); },
    });
    // Without a dispatcher, the windows, panels and shortcut exist but no command is installed,
    // and the result is success.
    if (!dispatcher) return {};
    // The first failure is returned as it is, and the shortcut commands are then never installed.
    if (auto installed = install_panel_commands(*dispatcher, *holder->panels); !installed) return installed;
    return install_shortcut_commands(*dispatcher, *holder->shortcut, host);
  };
  hooks.register_shortcut = [holder](Quorv&, const std::string& accelerator) {
    // Returns false while the shortcut is unbuilt; otherwise returns the registration's own
    // outcome.
    return holder->shortcut && holder->shortcut->register_accelerator(accelerator);
  };
  hooks.resume_shortcut = [holder](Quorv&) {
    if (holder->shortcut) holder->shortcut->set_suspended(false);
  };
  // Wraps a call on Panels into a hook that takes Quorv&. The returned lambda keeps its own copy
  // of holder and runs fn only once panels exist.
  auto with = [holder](auto fn) {
    return [holder, fn](Quorv&) {
      if (holder->panels) fn(*holder->panels);
    };
  };
  // Unlike the hooks built by with, this one reports missing panels as an error instead of doing
  // nothing.
  hooks.create_quick_add_panel = [holder](Quorv&) -> Result<void> {
    if (!holder->panels) return fail("The panels are not installed");
    return holder->panels->create_quick_add_window();
  };
  hooks.show_quick_add = with([](Panels& p) { p.show_quick_add(); });
  hooks.open_mini_focus_by_user = with([](Panels& p) { p.open_mini_focus(true); });
  hooks.schedule_mini_focus_check = with([](Panels& p) { p.schedule_mini_focus_check(); });
  hooks.emit_focus_visibility = with([](Panels& p) { p.emit_focus_visibility(); });
  hooks.hide_mini_focus_not_by_user = with([](Panels& p) { p.hide_mini_focus(false); });
}

}  // namespace quorv::panels
