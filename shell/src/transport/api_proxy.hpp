#pragma once
// The bodies of the page commands `request` and `cancel_request`: every API call of the main
// window is checked here (identifier, plain path, route, body), counted in the in-flight table,
// and sent through the application's transport; its answer is {status, body, retryAfter}.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/cancel.hpp"
#include "runtime/guarded.hpp"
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
// sign-out path, before the in-flight check. `in_flight` is the application's table of running
// requests by identifier.
asio::awaitable<Result<nlohmann::ordered_json>> proxy_request(std::shared_ptr<Transport> transport,
                                                              Guarded<InFlightMap>& in_flight,
                                                              std::function<void()> cancel_sign_in, std::string id,
                                                              std::string path, std::string method,
                                                              std::optional<std::string> body);

// The `cancel_request` body: fires the named request's signal (the entry is left for the request
// itself to remove). An unknown identifier does nothing.
void proxy_cancel(Guarded<InFlightMap>& in_flight, std::string_view id);

}  // namespace quorv::transport
