#pragma once
// The few service pages the user must see in a real browser: the sign-in page, the page that
// connects another sign-in method, and the privacy page. Each command opens only addresses of a
// fixed form; the address goes to the desktop's default handler (never through a shell).
#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/cancel.hpp"
#include "runtime/result.hpp"

namespace quorv::signin {

inline constexpr const char* kCouldNotOpenBrowser = "Could not open the browser";
inline constexpr const char* kInvalidAuthUrl = "Invalid authentication URL";
inline constexpr const char* kInvalidAccountLink = "Invalid account link";
inline constexpr const char* kContinuePath = "/auth/continue";
// The product site's privacy page, the one address open_account_link opens.
inline constexpr const char* kPrivacyPageAddress = "https://quorvanel.app/privacy/";

// An http(s) address in the parts the checks need. Only addresses that a browser would keep as
// they are (apart from letter case in scheme and host and a default port) are read; anything a
// browser would rewrite or that carries a user name is not.
struct WebAddress {
  std::string scheme;            // lower case
  std::string host;              // lower case
  std::optional<unsigned> port;  // absent for the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string origin() const;
  std::string text() const;
};
std::optional<WebAddress> parse_web_address(std::string_view text);

// open_auth's rule: on the API origin, path exactly /auth/continue, first id and ticket values
// matching TOKEN_PATTERN. Answers the address to open, as parsed and written back.
Result<std::string> check_auth_address(std::string_view origin, std::string_view value);
// open_account_link's rule: the privacy page's address, exactly.
Result<std::string> check_account_link(std::string_view value);

// Starts handing an address to the desktop's browser; `done` is called once with the outcome.
using BrowserOpener = std::function<void(std::string address, std::function<void(Result<void>)> done)>;

// The opener as a runtime task that gives up when `cancel` fires.
asio::awaitable<Result<void>> open_in_browser(BrowserOpener opener, std::string address, runtime::CancelSignal cancel);

}  // namespace quorv::signin
