/*
 * Parses Set-Cookie headers into Cookie records, keeps them in the jar's vector under RFC 6265
 * rules, and picks and orders the ones to send back for a request address. store parses the header
 * text and works out expiry, domain and path against the request's address. It then either deletes
 * a cookie of the same identity (when the new one is already expired) or inserts through put,
 * which replaces by name, domain kind, domain and path and hands out creation order. matching,
 * cookie_header and value_for only read the vector. to_json and from_json turn the vector into a
 * JSON array and back, re-parsing each raw header to recover name, value and flags.
 */
#include "transport/cookie_jar.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <libpsl.h>
#include <nlohmann/json.hpp>

#include "transport/text.hpp"

namespace quorv::transport {
namespace {

using namespace std::chrono;

// Name and value together, counted after trimming; a longer pair makes parse_set_cookie drop the
// whole cookie.
constexpr size_t kMaxNameValueBytes = 4096;
// Max-Age digits stop being added once the running value reaches this; store later caps the
// resulting expiry at kLatest.
constexpr long long kMaxAgeCap = 1'000'000'000'000'000LL;

// The last second format_utc can write with a four-digit year; later expiries from Max-Age or
// Expires are pulled down to it.
const Seconds kLatest = sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
// The expiry given to a cookie whose Max-Age is zero or negative, so store treats it as already
// expired.
const Seconds kEarliest = sys_days{year{1970} / January / 1};

// Cookie-date token separators are tab and these printable ranges; digits, letters, ':' and bytes
// above 0x7E stay inside a token.
bool is_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max digits at the front of `s`; the digits must be followed by the end or a non-digit.
std::optional<int> leading_number(std::string_view& s, size_t min, size_t max) {
  // Counts every leading digit first: with min 1 and max 2, "123" fails rather than reading "12",
  // while "9th" gives 9 and leaves "th" in s. On failure s is left unchanged.
  size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  if (n < min || n > max) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  s.remove_prefix(n);
  return v;
}

// Reads "h:m:s" with one or two digits per field; text after the seconds digits is allowed, so
// "10:18:14x" gives {10,18,14}. Range checks are left to parse_cookie_date.
std::optional<std::array<int, 3>> parse_time_token(std::string_view t) {
  std::array<int, 3> hms{};
  for (int k = 0; k < 3; ++k) {
    auto v = leading_number(t, 1, 2);
    if (!v) return std::nullopt;
    hms[k] = *v;
    if (k < 2) {
      if (t.empty() || t.front() != ':') return std::nullopt;
      t.remove_prefix(1);
    }
  }
  return hms;
}

// A cookie's text may not carry control characters or bytes that are not UTF-8: it is sent back
// in a header and stored as JSON text.
bool is_clean_text(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return is_valid_utf8(s);
}

bool is_ip_address(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

// From the Public Suffix List: the copy installed with the system when there is one (newer than
// the library's own). Unlisted top-level names (a test host's) are not taken as suffixes.
bool is_public_suffix(const std::string& domain) {
  // Loaded once on first use and shared by all later calls; when neither list loads, nothing
  // counts as a public suffix.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list != nullptr && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// True when the host equals the domain, or ends in "." plus the domain: "a.example.com" matches
// "example.com", "badexample.com" does not, and IP hosts match only exactly.
bool domain_match(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size() || is_ip_address(host)) return false;
  return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

// A cookie path covers the request path when equal, or when it is a prefix ending at a "/"
// boundary: "/docs" covers "/docs/a" but not "/docsx", and "/docs/" covers "/docs/x".
bool path_match(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.size() > cookie_path.size() && request_path.substr(0, cookie_path.size()) == cookie_path) {
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
  }
  return false;
}

// The directory part of the request path: "/a/b/c" gives "/a/b"; "/a", "/" and any path not
// starting with "/" give "/".
std::string default_path(std::string_view uri_path) {
  if (uri_path.empty() || uri_path.front() != '/') return "/";
  const size_t last = uri_path.rfind('/');
  if (last == 0) return "/";
  return std::string(uri_path.substr(0, last));
}

// Set-Cookie contents before the request address is applied; expires and max_age are kept apart so
// store can let Max-Age win.
struct ParsedSetCookie {
  std::string name, value;
  std::optional<std::string> domain;  // attribute value, leading dot removed, lower case
  bool domain_empty = false;
  std::optional<std::string> path;  // a usable Path attribute
  std::optional<Seconds> expires;
  std::optional<long long> max_age;
  bool secure = false, http_only = false;
};

std::optional<ParsedSetCookie> parse_set_cookie(std::string_view text) {
  // Control characters or bad UTF-8 anywhere in the header, attributes included, drop the whole
  // cookie.
  if (!is_clean_text(text)) return std::nullopt;
  ParsedSetCookie out;
  const size_t semi = text.find(';');
  // The name=value pair is everything before the first ";"; a pair with no "=" drops the cookie.
  const std::string_view pair = text.substr(0, semi);
  const size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  out.name = std::string(trim_whitespace(pair.substr(0, eq)));
  out.value = std::string(trim_whitespace(pair.substr(eq + 1)));
  // An empty name is refused; an empty value is allowed.
  if (out.name.empty() || out.name.size() + out.value.size() > kMaxNameValueBytes) return std::nullopt;
  std::string_view rest = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
  // Attributes are read left to right, a later one of the same kind overwrites an earlier one, and
  // unknown attributes are skipped.
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    const std::string_view av = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    const size_t aeq = av.find('=');
    const std::string_view key = trim_whitespace(av.substr(0, aeq));
    const std::string_view val =
        aeq == std::string_view::npos ? std::string_view{} : trim_whitespace(av.substr(aeq + 1));
    if (iequals(key, "expires")) {
      // An unparsable Expires is ignored, so an earlier good one stays.
      if (auto t = parse_cookie_date(val)) out.expires = *t;
    } else if (iequals(key, "max-age")) {
      // Only an optional "-" followed by digits counts: "+5", "5s" and a lone "-" leave max_age as
      // it was.
      if (val.empty() || !(is_digit(val.front()) || val.front() == '-')) continue;
      std::string_view digits = val.front() == '-' ? val.substr(1) : val;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) continue;
      long long v = 0;
      for (char c : digits) {
        if (v < kMaxAgeCap) v = v * 10 + (c - '0');  // beyond any date we can write: capped later
      }
      // For example "-30" gives -30, which store turns into an already expired cookie.
      out.max_age = val.front() == '-' ? -v : v;
    } else if (iequals(key, "domain")) {
      std::string_view d = val;
      // An empty Domain attribute is ignored entirely: an earlier one still holds, and without
      // one the cookie stays host-only.
      if (d.empty()) continue;
      if (d.front() == '.') d.remove_prefix(1);
      out.domain = ascii_lower(d);
    } else if (iequals(key, "path")) {
      // A Path not starting with "/" also clears an earlier good Path, so store falls back to the
      // default path.
      if (val.empty() || val.front() != '/') {
        out.path.reset();
      } else {
        out.path = std::string(val);
      }
    } else if (iequals(key, "secure")) {
      // Secure and HttpOnly need no value; any text after "=" is ignored.
      out.secure = true;
    } else if (iequals(key, "httponly")) {
      out.http_only = true;
    }
  }
  return out;
}

// The tagged form that to_json writes and from_json reads back: a one-key object for HostOnly and
// Suffix, a bare string for the other two kinds.
nlohmann::ordered_json domain_json(const Cookie& c) {
  switch (c.domain_kind) {
    case Cookie::DomainKind::HostOnly:
      return {{"HostOnly", c.domain}};
    case Cookie::DomainKind::Suffix:
      return {{"Suffix", c.domain}};
    case Cookie::DomainKind::NotPresent:
      return "NotPresent";
    case Cookie::DomainKind::Empty:
      return "Empty";
  }
  return "NotPresent";
}

// Cookies equal in these four fields are one cookie: a newer one replaces the older, and an
// expired one deletes it. Value, flags and expiry play no part.
bool same_identity(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain_kind == b.domain_kind && a.domain == b.domain && a.path == b.path;
}

}  // namespace

// Times outside year 0 through kLatest are written as those bounds, so the four-digit year field
// always fits; parse_utc reads this text back.
std::string format_utc(Seconds t) {
  t = std::clamp(t, Seconds{sys_days{year{0} / January / 1}}, kLatest);
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<Seconds> parse_utc(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SSZ exactly.
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
    return std::nullopt;
  }
  // Reads len digits at a fixed offset; any non-digit fails, so signs and spaces are refused.
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Rejects dates with no such day, such as "2023-02-30T00:00:00Z".
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*se};
}

// Splits the text into tokens between delimiters and offers each token in turn as a time, a day of
// month, a month and a year, filling each at most once. "Wed, 09 Jun 2021 10:18:14 GMT" gives day
// 9 from "09", June from "Jun", year 2021 (four digits are too many for a day) and the time; "Wed"
// and "GMT" fill nothing.
std::optional<Seconds> parse_cookie_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<std::array<int, 3>> time;
  std::optional<int> day_of_month, month_no, year_no;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !is_delimiter(static_cast<unsigned char>(text[j]))) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    if (token.empty()) continue;
    if (!time) {
      // A token that fails as a time falls through to the next field.
      if ((time = parse_time_token(token))) continue;
    }
    if (!day_of_month) {
      std::string_view t = token;
      if ((day_of_month = leading_number(t, 1, 2))) continue;
    }
    if (!month_no && token.size() >= 3) {
      // Only the first three letters count, so "June" and "Junk" both mean June.
      const std::string prefix = ascii_lower(token.substr(0, 3));
      const auto it = std::find(kMonths.begin(), kMonths.end(), prefix);
      if (it != kMonths.end()) {
        month_no = static_cast<int>(it - kMonths.begin()) + 1;
        continue;
      }
    }
    if (!year_no) {
      std::string_view t = token;
      if ((year_no = leading_number(t, 2, 4))) continue;
    }
  }
  if (!time || !day_of_month || !month_no || !year_no) return std::nullopt;
  int y = *year_no;
  // Two-digit years: 70..99 become 1970..1999 and 0..69 become 2000..2069.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  const auto& [h, m, s] = *time;
  // Day 31 in a 30-day month passes here and then fails ymd.ok below.
  if (*day_of_month < 1 || *day_of_month > 31 || y < 1601 || h > 23 || m > 59 || s > 59) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(*month_no)}, day{static_cast<unsigned>(*day_of_month)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{m} + seconds{s};
}

// Returns true both when the cookie is kept and when it only deletes an existing one.
bool CookieJar::store(const CookieUrl& url, std::string_view set_cookie, Seconds now) {
  // The raw text kept for to_json is the trimmed header, so from_json re-parses exactly what was
  // stored.
  set_cookie = trim_whitespace(set_cookie);
  auto parsed = parse_set_cookie(set_cookie);
  if (!parsed) return false;
  Cookie c;
  c.raw = std::string(set_cookie);
  c.name = std::move(parsed->name);
  c.value = std::move(parsed->value);
  c.secure = parsed->secure;
  c.http_only = parsed->http_only;
  // A Secure cookie may be set only from an https address.
  if (c.secure && !url.secure) return false;
  // Max-Age wins over Expires, whichever comes first in the header.
  if (parsed->max_age) {
    const long long delta = *parsed->max_age;
    if (delta <= 0) {
      c.expires = kEarliest;
    } else {
      // Seconds left before kLatest; comparing delta with this keeps every Max-Age expiry at or
      // before kLatest.
      const long long room = (kLatest - now).count();
      c.expires = delta >= room ? kLatest : now + seconds{delta};
    }
  } else if (parsed->expires) {
    c.expires = std::min(*parsed->expires, kLatest);
  }
  if (parsed->domain && is_public_suffix(*parsed->domain)) {
    // Nobody owns a public suffix: a cookie for one would reach every site under it. The host
    // itself may still set a host-only cookie.
    if (*parsed->domain != url.host) return false;
    parsed->domain.reset();
  }
  // The Domain attribute must cover the request host: host "a.example.com" may set "example.com",
  // but not "other.com" or "b.example.com".
  if (parsed->domain) {
    if (!domain_match(url.host, *parsed->domain)) return false;
    c.domain_kind = Cookie::DomainKind::Suffix;
    c.domain = *parsed->domain;
  } else {
    c.domain_kind = Cookie::DomainKind::HostOnly;
    c.domain = url.host;
  }
  if (parsed->path) {
    c.path = *parsed->path;
  } else {
    // For example, a reply for "/api/v1/items" with no usable Path gets path "/api/v1".
    c.path = default_path(url.path);
    c.path_derived = true;
  }
  if (c.expires && *c.expires <= now) {
    // An expired cookie deletes the one it names and is not kept itself.
    std::erase_if(cookies_, [&](const Cookie& old) { return same_identity(old, c); });
    return true;
  }
  put(std::move(c));
  return true;
}

// Keeps at most one cookie per identity: a replacement takes the old cookie's slot and order, and
// a new cookie gets the next order and goes to the end.
void CookieJar::put(Cookie c) {
  for (Cookie& old : cookies_) {
    if (same_identity(old, c)) {
      c.order = old.order;  // a replaced cookie keeps its creation time
      old = std::move(c);
      return;
    }
  }
  c.order = next_order_++;
  cookies_.push_back(std::move(c));
}

// Filters by domain kind, path, Secure and expiry, then sorts so that "/a/b" comes before "/a",
// and cookies with paths of equal length come in ascending order.
std::vector<const Cookie*> CookieJar::matching(const CookieUrl& url, Seconds now) const {
  std::vector<const Cookie*> out;
  for (const Cookie& c : cookies_) {
    bool domain_ok = false;
    switch (c.domain_kind) {
      case Cookie::DomainKind::HostOnly:
        domain_ok = url.host == c.domain;
        break;
      case Cookie::DomainKind::Suffix:
        domain_ok = domain_match(url.host, c.domain);
        break;
      case Cookie::DomainKind::NotPresent:
      // Only from_json sets these kinds, and such cookies are never sent.
      case Cookie::DomainKind::Empty:
        domain_ok = false;
        break;
    }
    if (!domain_ok || !path_match(url.path, c.path)) continue;
    if (c.secure && !url.secure) continue;
    if (c.expires && *c.expires <= now) continue;
    out.push_back(&c);
  }
  std::stable_sort(out.begin(), out.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->order < b->order;
  });
  return out;
}

std::string CookieJar::cookie_header(const CookieUrl& url, Seconds now) const {
  std::string out;
  for (const Cookie* c : matching(url, now)) {
    // Pairs are joined in matching's order with "; " and carry no attribute text.
    if (!out.empty()) out += "; ";
    out += c->name;
    out += '=';
    out += c->value;
  }
  return out;
}

std::optional<std::string> CookieJar::value_for(const CookieUrl& url, std::string_view name, Seconds now) const {
  // When several matching cookies share the name, the first in matching's order wins: longer path,
  // then older.
  for (const Cookie* c : matching(url, now)) {
    if (c->name == name) return c->value;
  }
  return std::nullopt;
}

// Each entry stores the raw header plus the computed path, domain and expiry, since those depend
// on the request address and time and cannot be derived from the raw text alone.
std::string CookieJar::to_json() const {
  auto arr = nlohmann::ordered_json::array();
  for (const Cookie& c : cookies_) {
    nlohmann::ordered_json o;
    o["raw_cookie"] = c.raw;
    // Written as a two-element array: the path, then whether it was derived.
    o["path"] = nlohmann::ordered_json::array({c.path, c.path_derived});
    o["domain"] = domain_json(c);
    if (c.expires) {
      o["expires"] = {{"AtUtc", format_utc(*c.expires)}};
    } else {
      o["expires"] = "SessionEnd";
    }
    arr.push_back(std::move(o));
  }
  return arr.dump(2);
}

// Re-parses each raw_cookie for name, value and flags, and takes path, domain and expiry from the
// stored fields. The first bad entry fails the whole text. Entries with the same identity collapse
// through put: the later entry's content goes into the earlier one's slot.
Result<CookieJar> CookieJar::from_json(std::string_view text) {
  const auto invalid = [] { return fail("Invalid cookie jar"); };
  // Parses without exceptions: malformed JSON comes back as a discarded value.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return invalid();
  CookieJar jar;
  for (const auto& item : doc) {
    if (!item.is_object()) return invalid();
    const auto raw = item.find("raw_cookie");
    const auto path = item.find("path");
    const auto domain = item.find("domain");
    const auto expires = item.find("expires");
    if (raw == item.end() || path == item.end() || domain == item.end() || expires == item.end()) return invalid();
    if (!raw->is_string() || !path->is_array() || path->size() != 2 || !(*path)[0].is_string() ||
        !(*path)[1].is_boolean()) {
      return invalid();
    }
    const std::string raw_text = raw->get<std::string>();
    auto parsed = parse_set_cookie(raw_text);
    if (!parsed) return invalid();
    Cookie c;
    c.raw = raw_text;
    c.name = std::move(parsed->name);
    c.value = std::move(parsed->value);
    c.secure = parsed->secure;
    c.http_only = parsed->http_only;
    c.path = (*path)[0].get<std::string>();
    c.path_derived = (*path)[1].get<bool>();
    // The stored path must still look like one store could produce: starting with "/" and free of
    // control bytes.
    if (c.path.empty() || c.path.front() != '/' || !is_clean_text(c.path)) return invalid();
    if (domain->is_string()) {
      const auto& kind = domain->get_ref<const std::string&>();
      if (kind == "NotPresent") {
        c.domain_kind = Cookie::DomainKind::NotPresent;
      } else if (kind == "Empty") {
        c.domain_kind = Cookie::DomainKind::Empty;
      } else {
        return invalid();
      }
    } else if (domain->is_object() && domain->size() == 1) {
      const auto entry = domain->begin();
      const std::string& key = entry.key();
      const auto& value = entry.value();
      if (!value.is_string() || (key != "HostOnly" && key != "Suffix")) return invalid();
      c.domain_kind = key == "HostOnly" ? Cookie::DomainKind::HostOnly : Cookie::DomainKind::Suffix;
      // Domains are lower-cased on load so that matching's exact comparisons against the
      // lower-case host still hold.
      c.domain = ascii_lower(value.get<std::string>());
      if (!is_clean_text(c.domain)) return invalid();
    } else {
      return invalid();
    }
    if (expires->is_string() && expires->get_ref<const std::string&>() == "SessionEnd") {
      c.expires.reset();
    } else if (expires->is_object() && expires->size() == 1 && expires->contains("AtUtc") &&
               expires->at("AtUtc").is_string()) {
      // Expired cookies are restored as well; matching skips them by time.
      c.expires = parse_utc(expires->at("AtUtc").get_ref<const std::string&>());
      if (!c.expires) return invalid();
    } else {
      return invalid();
    }
    jar.put(std::move(c));
  }
  return jar;
}

}  // namespace quorv::transport
