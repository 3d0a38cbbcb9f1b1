#pragma once
// The panels as the application owns them: the quick-add and mini-focus windows on the desktop,
// the global shortcut, and the bodies of their commands.
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/features.hpp"
#include "core/shell_actions.hpp"
#include "panels/panels.hpp"
#include "panels/shortcut.hpp"
#include "platform/global_hotkeys.hpp"
#include "platform/panel_windows.hpp"
#include "platform/webview_host.hpp"

namespace quorv::panels {

class PanelsAndShortcut final : public PanelsFeature {
 public:
  // The windows and the hot keys are the desktop's; title is the panels' window title.
  PanelsAndShortcut(Quorv& state, platform::WebviewHost& host, ShellActions& shell, std::string title,
                    std::unique_ptr<platform::PanelWindows> windows, std::unique_ptr<platform::GlobalHotkeys> hotkeys);

  std::vector<bridge::CommandBody> commands() override;
  Result<void> create_quick_add_panel() override;
  bool register_shortcut(const std::string& accelerator) override;
  void resume_shortcut() override;
  void show_quick_add() override;
  void open_mini_focus_by_user() override;
  void schedule_mini_focus_check() override;
  void emit_focus_visibility() override;
  void hide_mini_focus_not_by_user() override;
  bool replies_idle() const override;

 private:
  platform::WebviewHost& host_;
  // In this order: the panels use the windows, the shortcut all three.
  std::unique_ptr<platform::PanelWindows> windows_;
  std::unique_ptr<Panels> panels_;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys_;
  std::unique_ptr<GlobalShortcut> shortcut_;
};

}  // namespace quorv::panels
