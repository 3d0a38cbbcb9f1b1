#include "core/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace quorv::bridge {
namespace {

constexpr std::string_view kTemplate =
#include "core/bridge/bridge.js.inc"
    ;

constexpr std::string_view kRoleMarker = "__QUORV_ROLE__";
constexpr std::string_view kAppearanceMarker = "__QUORV_APPEARANCE__";

// A JSON string literal in ASCII only, so it is a valid JavaScript string literal in any context.
std::string literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view bridge_script_template() { return kTemplate; }

std::string bridge_script(std::string_view role, std::string_view appearance) {
  const std::string role_text = literal(role);
  const std::string appearance_text = literal(appearance);
  // One pass over the template: text written in is never searched for markers again.
  std::string out;
  out.reserve(kTemplate.size() + role_text.size() + appearance_text.size());
  std::size_t pos = 0;
  while (pos < kTemplate.size()) {
    const auto role_at = kTemplate.find(kRoleMarker, pos);
    const auto appearance_at = kTemplate.find(kAppearanceMarker, pos);
    const auto at = std::min(role_at, appearance_at);
    if (at == std::string_view::npos) break;
    out.append(kTemplate.substr(pos, at - pos));
    if (at == role_at) {
      out.append(role_text);
      pos = at + kRoleMarker.size();
    } else {
      out.append(appearance_text);
      pos = at + kAppearanceMarker.size();
    }
  }
  if (pos < kTemplate.size()) out.append(kTemplate.substr(pos));
  return out;
}

}  // namespace quorv::bridge
