/*
 * Serves the main window's API calls. check_desktop_request applies the identifier, path, route
 * and body rules. proxy_request then admits the call into the in-flight table under its
 * identifier, sends it through the transport and shapes the answer with desktop_reply.
 * proxy_cancel fires a running call's signal by identifier. The table is the state a request and
 * its cancel share, and each access to it here happens inside its lock.
 */
#include "transport/api_proxy.hpp"

#include <asio/use_awaitable.hpp>

#include "security/validators.hpp"
#include "transport/api_rules.hpp"

namespace quorv::transport {

Result<void> check_desktop_request(std::string_view id, std::string_view path, std::string_view method,
                                   const std::optional<std::string>& body) {
  if (!security::ID_PATTERN.matches(id)) return fail(kInvalidDesktopRequest);
  auto plain = check_api_path(path);
  if (!plain) return fail(plain.error());
  if (!route_permitted(plain->path, method)) return fail(kRouteNotPermitted);
  return check_api_body(body, method);
}

nlohmann::ordered_json desktop_reply(const ApiReply& reply) {
  nlohmann::ordered_json out;
  out["status"] = reply.status;
  out["body"] = reply.body;
  if (reply.retry_after) out["retryAfter"] = *reply.retry_after;
  return out;
}

asio::awaitable<Result<nlohmann::ordered_json>> proxy_request(std::shared_ptr<Transport> transport,
                                                              Guarded<InFlightMap>& in_flight,
                                                              std::function<void()> cancel_sign_in, std::string id,
                                                              std::string path, std::string method,
                                                              std::optional<std::string> body) {
  if (auto checked = check_desktop_request(id, path, method, body); !checked) co_return fail(checked.error());
  // A sign-out stops a running sign-in before admission, so the sign-in ends even when this call
  // is then refused.
  if (path == kLogoutPath && cancel_sign_in) cancel_sign_in();

  runtime::CancelSignal signal;
  // Admission refuses a call once 32 are running, and also refuses a reused identifier; both cases
  // report kTooManyRequests.
  const bool admitted = in_flight.with([&](InFlightMap& table) {
    if (table.size() >= kMaxInFlightRequests || table.contains(id)) return false;
    table.emplace(id, signal);
    return true;
  });
  if (!admitted) co_return fail(kTooManyRequests);

  // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
  Result<ApiReply> reply = fail(kNetworkFailed);
  // Without a transport the call fails with kNetworkFailed, and its entry is still removed below.
  if (transport) reply = co_await transport->api_request(path, method, body, signal);
  in_flight.with([&](InFlightMap& table) {
    const auto it = table.find(id);
    // The entry is erased only while it still holds this call's signal.
    if (it != table.end() && it->second.same_as(signal)) table.erase(it);
  });
  if (!reply) co_return fail(reply.error());
  co_return desktop_reply(*reply);
}

void proxy_cancel(Guarded<InFlightMap>& in_flight, std::string_view id) {
  const auto signal = in_flight.with([&](InFlightMap& table) -> std::optional<runtime::CancelSignal> {
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
  });
  // Fired outside the table's lock: cancel callbacks run inline.
  if (signal) signal->cancel();
}

}  // namespace quorv::transport
