#pragma once
// The complete command table: every command the pages may invoke, with the decoding of its value,
// the one window role it accepts and whether it runs inline or as a task. register_commands()
// defines them all on a dispatcher with bodies that answer "<name> is not available yet"; each
// feature then replaces its commands' bodies with Dispatcher::set_body.
#include <span>

#include "core/dispatcher.hpp"

namespace quorv::bridge {

// The table, in a fixed order (by role, then as the bridge objects list them).
std::span<const CommandSpec> command_table();

// Defines every command of the table. Fails only when a name is already defined.
Result<void> register_commands(Dispatcher& dispatcher);

}  // namespace quorv::bridge
