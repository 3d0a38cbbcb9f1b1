/*
 * Builds the command table once and hands it, with the features' bodies, to the dispatcher, which
 * checks that names and bodies match one to one. Each entry ties a command name to the single
 * window role allowed to call it, the decoding of its value, and whether it runs within the
 * dispatch or as a task given to the spawn function.
 */
#include "core/commands.hpp"

#include <utility>
#include <vector>

#include "security/sender.hpp"

namespace quorv::bridge {
namespace {

std::vector<CommandSpec> build_table() {
  // These are the three role names that every entry draws its role from.
  const std::string main(security::kMainRole);
  const std::string quick(security::kQuickAddRole);
  const std::string mini(security::kMiniFocusRole);
  using K = ValueKind;
  constexpr Run I = Run::Inline;
  constexpr Run S = Run::Spawned;
  return {
      // Main window: API proxy and sign-in.
      {"request", main, K::DesktopRequest, S},
      {"cancel_request", main, K::Text, I},
      {"login", main, K::None, S},
      {"cancel_login", main, K::None, I},
      {"open_auth", main, K::Text, S},
      {"open_account_link", main, K::Text, S},
      // Appearance (the quorvAppearance object; only the main window may change it).
      {"appearance_set", main, K::Text, S},
      // Updates.
      {"update_preferences", main, K::None, I},
      {"set_update_channel", main, K::Text, S},
      {"update_state", main, K::None, I},
      {"check_updates", main, K::None, S},
      {"install_update", main, K::None, S},
      {"ready_update", main, K::None, S},
      // Global shortcut.
      {"get_shortcut", main, K::None, I},
      {"set_shortcut", main, K::OptionalText, S},
      {"record_shortcut", main, K::Boolean, I},
      // Panel relays, main window side.
      {"capture_context", main, K::Any, I},
      {"capture_result", main, K::ResultMessage, I},
      {"focus_snapshot", main, K::Any, I},
      {"focus_result", main, K::ResultMessage, I},
      {"focus_visibility", main, K::None, I},
      {"open_mini", main, K::None, I},
      // Quick-add panel.
      {"quick_context", quick, K::None, I},
      {"quick_submit", quick, K::Any, S},
      {"quick_hide", quick, K::None, I},
      {"quick_main", quick, K::None, I},
      {"quick_height", quick, K::Number, I},
      // Mini-focus panel.
      {"mini_snapshot", mini, K::None, I},
      {"mini_action", mini, K::Any, S},
      {"mini_hide", mini, K::None, I},
      {"mini_main", mini, K::None, I},
      {"mini_height", mini, K::Number, I},
  };
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // The table is built on the first call and kept for the process. A function-local static is
  // initialised once even when first reached from several threads, and the returned span stays
  // valid because the vector never changes.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

Result<std::unique_ptr<Dispatcher>> build_dispatcher(platform::WebviewHost& host, Dispatcher::Spawn spawn,
                                                     std::vector<CommandBody> bodies) {
  // Any mismatch comes back as the failure instead of a dispatcher: a body for an unknown command,
  // two bodies for one command, a body of the wrong run kind, or a command with none.
  return Dispatcher::create(host, std::move(spawn), command_table(), std::move(bodies));
}

}  // namespace quorv::bridge
