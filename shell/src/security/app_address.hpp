#pragma once
// What counts as one of the application's own pages: an address on the app scheme, on the loopback
// host name, with the path "/app" or below it. The parser follows the WHATWG URL rules as far as
// they decide that question (scheme, credentials, host, port, normalised path, query, fragment).
#include <optional>
#include <string>
#include <string_view>

namespace quorv::security {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppPath = "/app";

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::optional<std::string> host;  // as parsed; absent for addresses without an authority
  std::optional<unsigned> port;
  std::string path;  // dot segments resolved, percent-encoding kept
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute address; nullopt when it does not parse (no scheme, a bad port, a forbidden
// host character ...). Only non-special schemes such as the app scheme get their full treatment;
// an address on a special scheme (http, https, file ...) is parsed just far enough to be refused.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The navigation filter: scheme, host and path only (credentials, port, query and fragment are
// not examined).
bool is_app_url(std::string_view address);

// The stricter form for a calling window's address: as is_app_url, and without a user name or
// password.
bool is_trusted_page_address(std::string_view address);

}  // namespace quorv::security
