/*
 * Builds the panels feature once in its constructor, then passes each PanelsFeature call straight
 * on to the owned Panels or GlobalShortcut with fixed arguments. The constructor wires both from
 * the application state. Panels gets the windows plus callbacks that show the main window, build a
 * role's bridge script and queue state files on the disk lane. GlobalShortcut gets the hot keys,
 * the shortcut file path, a UI-thread poster, a timer on the panel windows, and a press handler
 * that toggles the quick-add panel.
 */
#include "panels/feature.hpp"

#include <utility>

#include "core/bridge_script.hpp"
#include "core/state_loaders.hpp"
#include "panels/commands.hpp"

namespace quorv::panels {

PanelsAndShortcut::PanelsAndShortcut(Quorv& state, platform::WebviewHost& host, ShellActions& shell, std::string title,
                                     std::unique_ptr<platform::PanelWindows> windows,
                                     std::unique_ptr<platform::GlobalHotkeys> hotkeys)
    : host_(host), windows_(std::move(windows)), hotkeys_(std::move(hotkeys)) {
  // Built after windows_ is moved in, because the context binds a reference to *windows_. The
  // lambdas hold shell and state by reference, so both must outlive this object.
  panels_ = std::make_unique<Panels>(PanelsContext{
      .quick = state.quick,
      .mini = state.mini,
      .preparing = state.update.preparing,
      .handoff = state.update.handoff,
      .state_dir = state.state_dir,
      .title = std::move(title),
      .host = host,
      .windows = *windows_,
      .show_main_window = [&shell] { shell.show_main_window(); },
      .init_script = [&state](std::string_view role) { return bridge::bridge_script(role, state.appearance.get()); },
      .write_state_file = [disk = state.disk](const std::filesystem::path& path,
                                              std::string bytes) { disk->write(path, std::move(bytes)); },
  });
  // Built last because its after and pressed callbacks keep raw pointers into windows_ and
  // panels_. Members are destroyed in reverse order, so shortcut_ goes before the objects those
  // pointers name.
  shortcut_ = std::make_unique<GlobalShortcut>(ShortcutContext{
      .quick = state.quick,
      .hotkeys = *hotkeys_,
      .file = state.state_dir / kShortcutFile,
      .write_state_file = [disk = state.disk](
                              const std::filesystem::path& path, std::string bytes,
                              DiskLane::Done done) { disk->write(path, std::move(bytes), std::move(done)); },
      .post_to_ui = [&host](std::function<void()> fn) { host.post_to_ui(std::move(fn)); },
      .after = [windows = windows_.get()](std::chrono::milliseconds delay,
                                          std::function<void()> fn) { windows->after(delay, std::move(fn)); },
      .pressed = [panels = panels_.get()](std::uint32_t time) { panels->toggle_quick_add(time); },
  });
}

// The panel command bodies come first and the shortcut's are appended after them, in their own
// order.
std::vector<bridge::CommandBody> PanelsAndShortcut::commands() {
  auto bodies = panel_commands(*panels_);
  for (auto& body : shortcut_commands(*shortcut_, host_)) bodies.push_back(std::move(body));
  return bodies;
}

Result<void> PanelsAndShortcut::create_quick_add_panel() { return panels_->create_quick_add_window(); }

bool PanelsAndShortcut::register_shortcut(const std::string& accelerator) {
  return shortcut_->register_accelerator(accelerator);
}

void PanelsAndShortcut::resume_shortcut() { shortcut_->set_suspended(false); }

void PanelsAndShortcut::show_quick_add() { panels_->show_quick_add(); }

// The true marks a user request: it clears a hide the user made earlier and gives the panel the
// focus rather than only raising it.
void PanelsAndShortcut::open_mini_focus_by_user() { panels_->open_mini_focus(true); }

void PanelsAndShortcut::schedule_mini_focus_check() { panels_->schedule_mini_focus_check(); }

void PanelsAndShortcut::emit_focus_visibility() { panels_->emit_focus_visibility(); }

// The false leaves the user's hide flag untouched, so automatic showing is not suppressed
// afterwards.
void PanelsAndShortcut::hide_mini_focus_not_by_user() { panels_->hide_mini_focus(false); }

bool PanelsAndShortcut::replies_idle() const { return panels_->replies_idle(); }

}  // namespace quorv::panels
