/*
 * Decides which main-window API calls may leave the shell. check_plain_path accepts only a
 * path-absolute reference whose characters and segments a resolver would keep as written, and
 * splits off its query. check_api_path also refuses a token parameter. route_permitted matches the
 * path against a fixed table of patterns and methods, and check_api_body limits the body.
 */
#include "transport/api_rules.hpp"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "transport/text.hpp"

namespace quorv::transport {
namespace {

constexpr const char* kInvalidPath = "Invalid API path";

// Characters a link resolver leaves untouched. Anything else (controls, space, non-ASCII bytes and
// the listed ASCII) would be percent-encoded, stripped or, for "\", read as "/".
bool path_char_kept(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '`':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

bool query_char_kept(unsigned char c) {
  // The query allows the backslash, backquote and braces that the path refuses; only controls,
  // space, non-ASCII bytes, quotes and angle brackets fail here.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
      return false;
    default:
      return true;
  }
}

// "." and ".." segments, also written with %2e in any case, are removed by resolution.
bool is_dot_segment(std::string_view seg) {
  // Six characters is the longest dot form ("%2e%2e"), so longer segments are refused before any
  // lower-casing.
  if (seg.empty() || seg.size() > 6) return false;
  const std::string lower = ascii_lower(seg);
  return lower == "." || lower == "%2e" || lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

struct RouteRule {
  std::regex pattern;
  std::vector<std::string_view> methods;
};

const std::vector<RouteRule>& route_rules() {
  // The table is built once, on first use; function-local static initialisation is thread-safe, so
  // concurrent first calls share one table.
  static const std::vector<RouteRule> rules = [] {
    const auto rule = [](const char* pattern, std::initializer_list<std::string_view> methods) {
      return RouteRule{std::regex(pattern, std::regex::ECMAScript | std::regex::optimize), methods};
    };
    std::vector<RouteRule> r;
    r.push_back(rule(R"(^/api/account/(deletion|deletion-status)$)", {"POST"}));
    r.push_back(rule(R"(^/auth/session$)", {"GET"}));
    r.push_back(rule(R"(^/auth/preferences$)", {"GET", "PUT"}));
    r.push_back(rule(R"(^/auth/(providers|methods)$)", {"GET"}));
    r.push_back(rule(R"(^/auth/methods/(email|google|apple)$)", {"POST"}));
    r.push_back(rule(R"(^/auth/email/verify$)", {"POST"}));
    r.push_back(rule(R"(^/auth/logout$)", {"POST"}));
    r.push_back(rule(R"(^/api/workspace$)", {"GET"}));
    r.push_back(rule(R"(^/api/workspace/changes$)", {"GET"}));
    r.push_back(rule(R"(^/api/workspace/sync/actions$)", {"POST"}));
    r.push_back(rule(R"(^/api/workspace/actions$)", {"POST"}));
    r.push_back(rule(R"(^/api/(todos|labels|lists)$)", {"GET", "POST"}));
    r.push_back(rule(R"(^/api/todos/[0-9a-f-]{36}$)", {"PUT", "DELETE"}));
    r.push_back(rule(R"(^/api/lists/[0-9a-f-]{36}$)", {"DELETE"}));
    return r;
  }();
  return rules;
}

}  // namespace

Result<PlainPath> check_plain_path(std::string_view text) {
  // Must be a path-absolute reference: "//" would name another host.
  if (text.size() < 1 || text[0] != '/' || (text.size() > 1 && text[1] == '/')) return fail(kInvalidPath);
  // A fragment anywhere, even inside the query, refuses the whole text.
  if (text.find('#') != std::string_view::npos) return fail(kInvalidPath);
  const size_t q = text.find('?');
  const std::string_view path = text.substr(0, q);
  for (unsigned char c : path) {
    if (!path_char_kept(c)) return fail(kInvalidPath);
  }
  // Segments lie between slashes, starting after the leading one. "/api/../x" fails at "..", and
  // "/a/%2E/b" fails at "%2E". An empty segment, as in "/a//b" or after a trailing "/", is not a
  // dot segment.
  for (size_t start = 1; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (is_dot_segment(path.substr(start, end - start))) return fail(kInvalidPath);
    start = end + 1;
  }
  PlainPath out{std::string(path), std::nullopt};
  if (q != std::string_view::npos) {
    const std::string_view query = text.substr(q + 1);
    for (unsigned char c : query) {
      if (!query_char_kept(c)) return fail(kInvalidPath);
    }
    out.query = std::string(query);
  }
  return out;
}

Result<PlainPath> check_api_path(std::string_view text) {
  auto plain = check_plain_path(text);
  if (!plain) return plain;
  if (plain->query) {
    std::string_view rest = *plain->query;
    while (true) {
      const size_t amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      // A pair whose decoded key is "token" refuses the path wherever it stands, whether written
      // as "?a=1&token=x" or as "?to%6Ben=x".
      if (!pair.empty() && form_decode(pair.substr(0, pair.find('='))) == "token") return fail(kInvalidPath);
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  return plain;
}

bool route_permitted(std::string_view path, std::string_view method) {
  const std::string subject(path);
  for (const RouteRule& rule : route_rules()) {
    if (!std::regex_match(subject, rule.pattern)) continue;
    // Several rules may match one path; the method passes if any matching rule lists it, compared
    // case-sensitively.
    for (std::string_view m : rule.methods) {
      if (m == method) return true;
    }
  }
  return false;
}

Result<void> check_api_body(const std::optional<std::string>& body, std::string_view method) {
  // An absent body always passes. A present one fails when it is over kMaxRequestBody, when the
  // method is GET, or when it is not valid JSON, so even an empty string fails.
  if (!body) return {};
  if (body->size() > kMaxRequestBody || method == "GET" || !nlohmann::json::accept(*body)) {
    return fail("Invalid API body");
  }
  return {};
}

}  // namespace quorv::transport
