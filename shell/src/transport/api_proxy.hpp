#pragma once
// The bodies of the page commands `request` and `cancel_request`: every API call of the main
// window is checked here (identifier, plain path, route, body), counted in the in-flight table,
// and sent through the application's transport; its answer is {status, body, retryAfter}.
//
// The in-flight table and the sign-in's cancel slot belong to the application state; the bodies
// reach them through small duck-typed views so that this library does not depend on it:
//   in_flight.with(fn)     runs fn(std::map<std::string, runtime::CancelSignal, std::less<>>&)
//                          under the table's own lock
//   login_cancel.get()     a copy of std::optional<runtime::CancelSignal>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/cancel.hpp"
#include "runtime/result.hpp"
#include "transport/transport.hpp"

namespace quorv::transport {

inline constexpr std::size_t kMaxInFlightRequests = 32;
inline constexpr const char* kInvalidDesktopRequest = "Invalid desktop request";
inline constexpr const char* kRouteNotPermitted = "API route not permitted";
inline constexpr const char* kTooManyRequests = "Too many requests";

using InFlightMap = std::map<std::string, runtime::CancelSignal, std::less<>>;

// The checks made before anything else happens, in order: identifier, path, route, body.
Result<void> check_desktop_request(std::string_view id, std::string_view path, std::string_view method,
                                   const std::optional<std::string>& body);

// {status, body, retryAfter}: retryAfter only when the reply had one.
nlohmann::ordered_json desktop_reply(const ApiReply& reply);

// The whole `request` body after the sender check. `cancel_sign_in` is called for the exact
// sign-out path, before the in-flight check.
template <typename InFlight>
asio::awaitable<Result<nlohmann::ordered_json>> proxy_request(std::shared_ptr<Transport> transport, InFlight& in_flight,
                                                              std::function<void()> cancel_sign_in, std::string id,
                                                              std::string path, std::string method,
                                                              std::optional<std::string> body) {
  if (auto checked = check_desktop_request(id, path, method, body); !checked) co_return fail(checked.error());
  if (path == kLogoutPath && cancel_sign_in) cancel_sign_in();

  runtime::CancelSignal signal;
  const bool admitted = in_flight.with([&](InFlightMap& table) {
    if (table.size() >= kMaxInFlightRequests || table.contains(id)) return false;
    table.emplace(id, signal);
    return true;
  });
  if (!admitted) co_return fail(kTooManyRequests);

  // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
  Result<ApiReply> reply = fail(kNetworkFailed);
  if (transport) reply = co_await transport->api_request(path, method, body, signal);
  in_flight.with([&](InFlightMap& table) {
    const auto it = table.find(id);
    if (it != table.end() && it->second.same_as(signal)) table.erase(it);
  });
  if (!reply) co_return fail(reply.error());
  co_return desktop_reply(*reply);
}

// The `cancel_request` body: fires the named request's signal (the entry is left for the request
// itself to remove). An unknown identifier does nothing.
template <typename InFlight>
void proxy_cancel(InFlight& in_flight, std::string_view id) {
  const auto signal = in_flight.with([&](InFlightMap& table) -> std::optional<runtime::CancelSignal> {
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
  });
  // Fired outside the table's lock: cancel callbacks run inline.
  if (signal) signal->cancel();
}

// Registers both bodies with the command dispatcher. `State` is the application state (fields
// transport, in_flight, login_cancel); `Dispatcher` takes an inline body
// (const CommandCall&) -> Result<json> and a spawned body (CommandCall, shared_ptr<Reply>).
// The request's task runs on `executor`.
template <typename Dispatcher, typename State>
Result<void> register_proxy_commands(Dispatcher& dispatcher, State& state, asio::any_io_executor executor) {
  auto registered = dispatcher.set_body("request", [&state, executor](auto call, auto reply) -> void {
    auto request = call.desktop_request();
    asio::co_spawn(
        executor,
        [&state, request = std::move(request), reply]() -> asio::awaitable<void> {
          auto cancel_sign_in = [&state] {
            // Copied out first: the sign-in's own cancel callbacks may take that slot's lock.
            if (auto running = state.login_cancel.get()) running->cancel();
          };
          auto answer = co_await proxy_request(state.transport, state.in_flight, cancel_sign_in, request.id,
                                               request.path, request.method, request.body);
          if (answer) {
            reply->resolve(nlohmann::json(*answer));
          } else {
            reply->reject(answer.error());
          }
        },
        asio::detached);
  });
  if (!registered) return registered;
  return dispatcher.set_body("cancel_request", [&state](const auto& call) -> Result<nlohmann::json> {
    proxy_cancel(state.in_flight, call.text());
    return nlohmann::json(nullptr);
  });
}

}  // namespace quorv::transport
