#pragma once
// The seam between the setup step and the features: the setup step calls each feature through
// these hooks, and each feature fills in its own, so no feature includes the setup step.
#include <functional>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/shell_actions.hpp"
#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv {

// Features that other parts of the shell provide. The setup step and the handlers call them
// through these hooks; a hook left empty is a feature not built yet and does nothing, as noted
// beside it.
struct FeatureHooks {
  // The HTTP transport for the API origin, its cookie jar restored from the keyring. Empty: the
  // state has no transport and API requests cannot be served.
  std::function<std::shared_ptr<transport::Transport>(const ApiOrigin&)> create_transport;
  // The sign-in's listener of deep-link events (a JSON array of address texts). Empty: ignored.
  std::function<void(Quorv&, const std::string& payload)> deep_link_listener;
  // The panels' windows and command bodies, once the state exists. Empty: the panel commands
  // answer "not available yet".
  std::function<Result<void>(Quorv&, platform::WebviewHost&, ShellActions&, bridge::Dispatcher*)> install_panels;
  // The hidden quick-add panel. Empty: a plain hidden window with the panel's page and bridge.
  std::function<Result<void>(Quorv&)> create_quick_add_panel;
  // Registers the global shortcut; false when the desktop refuses it. Empty: no facility, so the
  // shortcut counts as unavailable.
  std::function<bool(Quorv&, const std::string& accelerator)> register_shortcut;
  // The updater's command bodies, once the state exists. Empty: the update commands answer "not
  // available yet".
  std::function<Result<void>(Quorv&, platform::WebviewHost&, bridge::Dispatcher*)> install_updater;
  // The periodic update check. Empty: no checks.
  std::function<void(Quorv&)> start_update_loop;
  // Menu items. Empty: the item does nothing.
  std::function<void(Quorv&)> show_quick_add;
  std::function<void(Quorv&)> open_mini_focus_by_user;
  std::function<void(Quorv&)> check_for_updates;
  // Main window events that reach the panels and the shortcut. Empty: nothing happens.
  std::function<void(Quorv&)> schedule_mini_focus_check;
  std::function<void(Quorv&)> emit_focus_visibility;
  std::function<void(Quorv&)> hide_mini_focus_not_by_user;
  std::function<void(Quorv&)> resume_shortcut;
};

}  // namespace quorv
