#pragma once
// The session's cookie store: RFC 6265 storage and matching rules, and a JSON form that survives
// restarts in the keyring. Not thread-safe; the transport guards it with its own mutex.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorv::transport {

using Clock = std::chrono::system_clock;
using Seconds = std::chrono::sys_seconds;

// The parts of a request address that cookie rules look at.
struct CookieUrl {
  bool secure = true;  // https
  std::string host;    // lower case
  std::string path;    // without query, starts with "/"
};

struct Cookie {
  enum class DomainKind { HostOnly, Suffix, NotPresent, Empty };

  std::string raw;  // the Set-Cookie text as the reply gave it
  std::string name;
  std::string value;
  std::string path;
  bool path_derived = false;  // no usable Path attribute: taken from the request address
  DomainKind domain_kind = DomainKind::HostOnly;
  std::string domain;
  std::optional<Seconds> expires;  // none: ends with the session
  bool secure = false;
  bool http_only = false;
  uint64_t order = 0;  // creation order, for the Cookie header's ordering
};

// "2030-01-31T08:05:00Z"; the year is clamped to 0000..9999.
std::string format_utc(Seconds t);
std::optional<Seconds> parse_utc(std::string_view text);
// The cookie-date algorithm of RFC 6265 section 5.1.1.
std::optional<Seconds> parse_cookie_date(std::string_view text);

class CookieJar {
 public:
  // Applies one Set-Cookie header received for `url`. Returns false when the cookie was ignored.
  bool store(const CookieUrl& url, std::string_view set_cookie, Seconds now);

  // Cookies to send to `url`, longest path first, then oldest first.
  std::vector<const Cookie*> matching(const CookieUrl& url, Seconds now) const;
  // "a=1; b=2", or empty when nothing matches.
  std::string cookie_header(const CookieUrl& url, Seconds now) const;
  // The value of one matching cookie with exactly this name.
  std::optional<std::string> value_for(const CookieUrl& url, std::string_view name, Seconds now) const;

  const std::vector<Cookie>& cookies() const { return cookies_; }
  bool empty() const { return cookies_.empty(); }
  void clear() { cookies_.clear(); }

  // Pretty-printed JSON array (two-space indent), every cookie held, expired ones included.
  std::string to_json() const;
  // Restores every cookie of a text made by to_json; anything else is refused whole.
  static Result<CookieJar> from_json(std::string_view text);

 private:
  void put(Cookie cookie);
  std::vector<Cookie> cookies_;
  uint64_t next_order_ = 0;
};

}  // namespace quorv::transport
