#pragma once
// The sign-in as the application owns it: the main window's commands `login`, `cancel_login`,
// `open_auth` and `open_account_link` (the spawned ones are called on a runtime thread) and the
// deep links that bring a browser sign-in's code back.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/features.hpp"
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

class SignIn final : public SignInFeature {
 public:
  SignIn(Quorv& state, SignInEnvironment env) : state_(state), env_(std::move(env)) {}

  std::vector<bridge::CommandBody> commands() override;
  void deep_link(const std::string& payload_json) override;

 private:
  Quorv& state_;
  SignInEnvironment env_;
};

}  // namespace quorv::signin
