#pragma once
// Registers the page commands `request` and `cancel_request`: every API call of the main window
// goes through the application's transport, counted in the state's in-flight table.
#include <asio/any_io_executor.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "runtime/result.hpp"

namespace quorv {

// The request's task runs on `executor`; the sign-out path first cancels a running sign-in.
Result<void> register_proxy_commands(bridge::Dispatcher& dispatcher, Quorv& state, asio::any_io_executor executor);

}  // namespace quorv
