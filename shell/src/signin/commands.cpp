/*
 * Connects the sign-in flow to the application's commands and deep links. sign_in_ports turns the
 * shared state and the environment into the callbacks passed to run_sign_in. SignIn::commands
 * builds four command bodies that hold the state by reference and copies of the environment. login
 * runs the sign-in as a coroutine on a new strand and answers when it ends; cancel_login passes
 * state.login_cancel to cancel_sign_in; open_auth and open_account_link check an address before
 * handing it to the browser opener. deep_link hands incoming payloads to state.pending_auth.
 */
#include "signin/commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <utility>

namespace quorv::signin {

SignInPorts sign_in_ports(Quorv& state, const SignInEnvironment& env) {
  SignInPorts ports;
  // This dereferences state.transport, which the login command checks before it spawns the
  // sign-in.
  ports.origin = state.transport->origin();
  ports.open_session = [config = env.session_config] { return make_transport_session(config); };
  ports.open_browser = [opener = env.open_browser](std::string address, runtime::CancelSignal cancel) {
    return open_in_browser(opener, std::move(address), std::move(cancel));
  };
  ports.adopt = [transport = state.transport](std::string jar,
                                              runtime::CancelSignal cancel) -> asio::awaitable<Adoption> {
    const bool adopted = co_await transport->adopt_cookie_jar(std::move(jar), std::move(cancel), kAdoptionSaveLimit);
    // Any false answer from the transport, whatever its cause, is reported as Cancelled.
    co_return adopted ? Adoption::Done : Adoption::Cancelled;
  };
  ports.emit_login_state = [emit = env.emit_to_main](std::string_view status) {
    emit(kLoginStateEvent, nlohmann::json{{"status", status}}.dump());
  };
  ports.show_main_window = env.show_main_window;
  return ports;
}

void SignIn::deep_link(const std::string& payload_json) { deliver_sign_in_links(state_.pending_auth, payload_json); }

std::vector<bridge::CommandBody> SignIn::commands() {
  Quorv& state = state_;
  const SignInEnvironment& env = env_;
  // Builds the completion for a Result<void>: success resolves the reply with JSON null, and
  // failure rejects it with the error. Each completion holds its own shared pointer to the reply.
  auto answer_with = [](std::shared_ptr<bridge::Reply> reply) {
    return [reply](Result<void> outcome) {
      if (outcome) {
        reply->resolve(nlohmann::json(nullptr));
      } else {
        reply->reject(outcome.error());
      }
    };
  };

  bridge::CommandBody login{
      "login",
      bridge::SpawnedBody([&state, env, answer_with](bridge::CommandCall, std::shared_ptr<bridge::Reply> reply) {
        // Without a transport the command fails at once as a network failure, and no coroutine is
        // spawned.
        if (!state.transport) {
          reply->reject(transport::kNetworkFailed);
          return;
        }
        // On a strand of its own: its waits are woken from other threads, and a coroutine must never
        // be resumed while the thread that suspended it is still unwinding.
        asio::co_spawn(
            asio::make_strand(env.executor),
            [&state, env, done = answer_with(reply)]() -> asio::awaitable<void> {
              // done is called once, with whatever run_sign_in finally returns.
              done(co_await run_sign_in(slots_of(state.login_cancel, state.pending_auth), sign_in_ports(state, env)));
            },
            asio::detached);
      })};

  bridge::CommandBody cancel{"cancel_login",
                             bridge::InlineBody([&state](const bridge::CommandCall&) -> Result<nlohmann::json> {
                               cancel_sign_in(state.login_cancel);
                               return nlohmann::json(nullptr);
                             })};

  bridge::CommandBody open_auth{
      "open_auth",
      bridge::SpawnedBody([&state, env, answer_with](bridge::CommandCall call, std::shared_ptr<bridge::Reply> reply) {
        // A missing transport gives an empty origin. check_auth_address refuses that, because a
        // parsed address's origin always contains "://".
        const std::string origin = state.transport ? state.transport->origin() : std::string();
        auto address = check_auth_address(origin, call.text());
        if (!address) {
          reply->reject(address.error());
          return;
        }
        // The opener's completion settles the reply, so the command answers only after the browser
        // attempt ends.
        env.open_browser(std::move(*address), answer_with(reply));
      })};

  bridge::CommandBody open_account_link{
      "open_account_link",
      bridge::SpawnedBody([env, answer_with](bridge::CommandCall call, std::shared_ptr<bridge::Reply> reply) {
        auto address = check_account_link(call.text());
        if (!address) {
          reply->reject(address.error());
          return;
        }
        env.open_browser(std::move(*address), answer_with(reply));
      })};
  return {std::move(login), std::move(cancel), std::move(open_auth), std::move(open_account_link)};
}

}  // namespace quorv::signin
