#pragma once
// The checks the shell makes on a page's API call before anything is sent.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv::transport {

inline constexpr size_t kMaxRequestBody = 4'194'304;

// A path that passed the plain-path rule: split at the first "?".
struct PlainPath {
  std::string path;                  // without the query
  std::optional<std::string> query;  // after "?", empty text for a bare "?"
};

// Accepts `text` only when resolving it as a link against an https base would leave it exactly as
// it is (same origin, no dot segments, nothing re-encoded, no fragment). Fails "Invalid API path".
Result<PlainPath> check_plain_path(std::string_view text);
// The plain-path rule plus: no query parameter named "token" after form decoding.
Result<PlainPath> check_api_path(std::string_view text);

// The route allow-list: the path (without query) and the method, compared exactly.
bool route_permitted(std::string_view path, std::string_view method);

// Body rules: at most kMaxRequestBody bytes, none on GET, one valid JSON value. "Invalid API body".
Result<void> check_api_body(const std::optional<std::string>& body, std::string_view method);

}  // namespace quorv::transport
