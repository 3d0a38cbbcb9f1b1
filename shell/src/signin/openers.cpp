/*
 * Checks the addresses that the sign-in may open in the system browser, and opens them.
 * parse_web_address accepts only plain printable http or https addresses without credentials. It
 * lowers the scheme and host, drops a default port, and requires the path and query in browser
 * form via check_plain_path. WebAddress rebuilds the origin and full text from those parts.
 * check_auth_address accepts only the continue page on the expected origin with token-shaped id
 * and ticket values, check_account_link accepts only the privacy page, and open_in_browser waits,
 * with cancellation, for the opener's callback.
 */
#include "signin/openers.hpp"

#include <asio/use_awaitable.hpp>
#include <memory>

#include "runtime/waiting.hpp"
#include "security/validators.hpp"
#include "signin/sign_in.hpp"
#include "transport/api_rules.hpp"
#include "transport/text.hpp"

namespace quorv::signin {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

bool is_host_char(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.'; }

}  // namespace

std::string WebAddress::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string WebAddress::text() const {
  std::string out = origin() + path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebAddress> parse_web_address(std::string_view text) {
  // Nothing that a browser would strip, re-encode or read as a separator differently.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '\\') return std::nullopt;
  }
  const auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  WebAddress url;
  url.scheme = transport::ascii_lower(text.substr(0, colon));
  const auto port_default = default_port(url.scheme);
  if (!port_default) return std::nullopt;

  std::string_view rest = text.substr(colon + 3);
  // The fragment is split off first, so a '/' or '?' inside it cannot end the authority or start a
  // query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const auto authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority.size());
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  // The last colon starts the port. An earlier colon would stay in the host and fail the
  // host-character check.
  if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    const auto digits = authority.substr(c + 1);
    if (!digits.empty()) {
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
      const unsigned port = static_cast<unsigned>(std::stoul(std::string(digits)));
      if (port > 65535) return std::nullopt;
      if (port != *port_default) url.port = port;
    }
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) return std::nullopt;
  url.host = transport::ascii_lower(host);

  std::string path_and_query = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  // The path and query must already be in the form a browser writes them.
  auto plain = transport::check_plain_path(path_and_query);
  if (!plain) return std::nullopt;
  url.path = plain->path;
  url.query = plain->query;
  return url;
}

Result<std::string> check_auth_address(std::string_view origin, std::string_view value) {
  const auto url = parse_web_address(value);
  if (!url || url->origin() != origin || url->path != kContinuePath) return fail(kInvalidAuthUrl);
  const std::string query = url->query.value_or("");
  // A missing id or ticket becomes "", which TOKEN_PATTERN never matches because it requires
  // exactly 43 characters.
  const auto id = first_query_value(query, "id").value_or("");
  const auto ticket = first_query_value(query, "ticket").value_or("");
  if (!security::TOKEN_PATTERN.matches(id) || !security::TOKEN_PATTERN.matches(ticket)) return fail(kInvalidAuthUrl);
  // The rebuilt text is answered instead of the input, so the browser receives the normalised
  // form.
  return url->text();
}

Result<std::string> check_account_link(std::string_view value) {
  if (value != kPrivacyPageAddress) return fail(kInvalidAccountLink);
  return std::string(value);
}

asio::awaitable<Result<void>> open_in_browser(BrowserOpener opener, std::string address, runtime::CancelSignal cancel) {
  // The sender is moved into the opener's callback, so that callback is the only way the outcome
  // reaches this coroutine.
  auto [sender, receiver] = runtime::AsyncOneShot<Result<void>>::make();
  opener(std::move(address), [sender = std::move(sender)](Result<void> outcome) { sender->send(std::move(outcome)); });
  auto outcome = co_await receiver.async_receive(std::move(cancel), asio::use_awaitable);
  // Cancelled while the desktop was still busy opening: the caller reports the cancel.
  if (!outcome) co_return fail(kCouldNotOpenBrowser);
  co_return std::move(*outcome);
}

}  // namespace quorv::signin
