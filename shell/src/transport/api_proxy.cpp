#include "transport/api_proxy.hpp"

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

}  // namespace quorv::transport
