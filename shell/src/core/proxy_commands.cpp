/*
 * Supplies the dispatcher with the bodies of `request` and `cancel_request`. `request` is a
 * spawned body: it decodes the call into a DesktopRequest and starts a detached coroutine on the
 * feature's executor. That coroutine awaits transport::proxy_request against the state's transport
 * and in-flight table, then resolves or rejects the shared reply. `cancel_request` runs inline and
 * hands the call's text to proxy_cancel on the same in-flight table, answering null.
 */
#include "core/proxy_commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <utility>

#include "transport/api_proxy.hpp"

namespace quorv {

std::vector<bridge::CommandBody> ApiProxy::commands() {
  // The bodies capture the state by reference, so it must outlive every coroutine they start.
  Quorv& state = state_;
  bridge::CommandBody request{
      "request", bridge::SpawnedBody([&state, executor = executor_](bridge::CommandCall call,
                                                                    std::shared_ptr<bridge::Reply> reply) {
        auto request = call.desktop_request();
        asio::co_spawn(
            executor,
            [&state, request = std::move(request), reply]() -> asio::awaitable<void> {
              auto cancel_sign_in = [&state] {
                // Copied out first: the sign-in's own cancel callbacks may take that slot's lock.
                if (auto running = state.login_cancel.get()) running->cancel();
              };
              // The reply's shared pointer travels into the coroutine, so the page's call stays
              // open until this await finishes.
              auto answer = co_await transport::proxy_request(state.transport, state.in_flight, cancel_sign_in,
                                                              request.id, request.path, request.method, request.body);
              if (answer) {
                reply->resolve(nlohmann::json(*answer));
              } else {
                reply->reject(answer.error());
              }
            },
            asio::detached);
      })};
  bridge::CommandBody cancel{"cancel_request",
                             bridge::InlineBody([&state](const bridge::CommandCall& call) -> Result<nlohmann::json> {
                               transport::proxy_cancel(state.in_flight, call.text());
                               return nlohmann::json(nullptr);
                             })};
  std::vector<bridge::CommandBody> bodies;
  bodies.push_back(std::move(request));
  bodies.push_back(std::move(cancel));
  return bodies;
}

}  // namespace quorv
