#pragma once
// The bodies of the main window's sign-in commands: `login`, `cancel_login`, `open_auth` and
// `open_account_link`; the spawned ones are called on a runtime thread.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "runtime/result.hpp"
#include "signin/openers.hpp"
#include "signin/sign_in.hpp"
#include "transport/transport.hpp"

namespace quorv::signin {

struct SignInEnvironment {
  asio::any_io_executor executor;
  // How the sign-in's own transport reaches the service (the application's origin and trust).
  transport::TransportConfig session_config;
  BrowserOpener open_browser;
  std::function<void(std::string_view event, std::string payload_json)> emit_to_main;
  std::function<void()> show_main_window;
};

// The sign-in's ports onto the application's transport, browser and main window.
SignInPorts sign_in_ports(Quorv& state, const SignInEnvironment& env);

Result<void> register_signin_commands(bridge::Dispatcher& dispatcher, Quorv& state, SignInEnvironment env);

}  // namespace quorv::signin
