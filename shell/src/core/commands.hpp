#pragma once
// The complete command table: every command the pages may invoke, with the decoding of its value,
// the one window role it accepts and whether it runs inline or as a task. The bodies come from
// the features that own the commands; build_dispatcher() joins the two.
#include <memory>
#include <span>
#include <vector>

#include "core/dispatcher.hpp"

namespace quorv::bridge {

// The table, in a fixed order (by role, then as the bridge objects list them).
std::span<const CommandSpec> command_table();

// The dispatcher of the table with the features' bodies: fails unless each command of the table
// has exactly one body.
Result<std::unique_ptr<Dispatcher>> build_dispatcher(platform::WebviewHost& host, Dispatcher::Spawn spawn,
                                                     std::vector<CommandBody> bodies);

}  // namespace quorv::bridge
