/*
 * Parses an absolute address into its parts and decides from them whether it names one of the
 * application's own pages. parse_url trims and strips the text, reads the scheme, splits off the
 * fragment and then the query, hands the authority to parse_authority, and resolves dot segments
 * through append_segment into a slash-joined path. is_app_page compares the parsed scheme,
 * lower-cased host and path against the app constants. is_app_url and is_trusted_page_address both
 * parse afresh on each call, and the latter also refuses a non-empty user name or password.
 */
#include "security/app_address.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quorv::security {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_special(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial{"http", "https", "ws", "wss", "ftp", "file"};
  return std::find(kSpecial.begin(), kSpecial.end(), scheme) != kSpecial.end();
}

enum class EncodeSet { C0, Path, Userinfo };

// Every set encodes bytes below 0x20 and from 0x7F up. Path adds the listed punctuation, and
// Userinfo adds Path's characters and more, so ':' passes in a path but becomes %3A in user info.
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' ||
             c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Each byte picked by needs_encoding becomes '%' and two upper-case hex digits of its value, so a
// space becomes %20 and the UTF-8 byte 0xC3 becomes %C3. Other bytes are copied, so the output is
// never shorter than the input.
std::string percent_encode(std::string_view s, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // The cast makes bytes above 0x7F compare and shift as 128 to 255 instead of as negative
    // values.
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Dot segments are also recognised in percent-encoded form, in either case, so "%2E" acts like "."
// and ".%2e" acts like "..".
bool is_single_dot(std::string_view seg) { return seg == "." || to_lower(seg) == "%2e"; }

bool is_double_dot(std::string_view seg) {
  const std::string s = to_lower(seg);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The text between "//" and the path: [userinfo@]host[:port].
bool parse_authority(std::string_view authority, bool special, ParsedUrl& url) {
  // rfind is used so that an earlier '@' stays in the user info: for "a@b@host" the user info is
  // "a@b", whose user name is encoded as "a%40b", and the host is "host".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    // Only the first colon separates the user name from the password. Any later colons belong to
    // the password and are encoded as %3A.
    const auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;  // credentials without a host
  }

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed host keeps its brackets in url.host. Its inside is only checked for hex digits,
  // ':' and '.', and is not parsed as an address. After the ']', nothing but a ':' and a port may
  // follow.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view inner = host.substr(1, host.size() - 2);
    const bool ipv6_chars = !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
      return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
    });
    if (!ipv6_chars) return false;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }

  // An empty port after the colon is accepted and leaves url.port unset. The value is checked
  // after each digit, so it cannot overflow: "65536" fails at its last digit, while "0065535"
  // passes.
  if (has_port && !port.empty()) {
    unsigned long value = 0;
    for (const char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    url.port = static_cast<unsigned>(value);
  }
  // An empty host is refused for special schemes and whenever a port was written.
  if (host.empty() && (special || has_port)) return false;

  if (special) {
    // Enough for a refusal: special hosts are compared in lower case after decoding elsewhere.
    url.host = to_lower(host);
    return true;
  }
  // Bracketed hosts skip this check because they passed the hex test above. Other hosts are only
  // C0-encoded and keep their case; is_app_page lowers the host when it compares.
  if (host.front() != '[' && std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
    return false;
  }
  url.host = percent_encode(host, EncodeSet::C0);
  return true;
}

// '..' removes the previous segment but never goes above the root. When '.' or '..' is the last
// segment, an empty segment is pushed so the path keeps its trailing slash: "/app/x/.." gives the
// segments "app" and "", so the path is "/app/".
void append_segment(std::vector<std::string>& path, std::string_view seg, bool last) {
  if (is_double_dot(seg)) {
    if (!path.empty()) path.pop_back();
    if (last) path.emplace_back();
  } else if (is_single_dot(seg)) {
    if (last) path.emplace_back();
  } else {
    path.emplace_back(percent_encode(seg, EncodeSet::Path));
  }
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and line breaks anywhere too.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // Tabs and line breaks are removed from the whole text, not only from its ends, so "ap\tp:"
  // reads as "app:".
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  ParsedUrl url;
  std::size_t i = 0;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.'. It is stored lower-cased,
  // so "APP:" gives "app".
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  while (i < text.size() &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return std::nullopt;  // relative: no base to resolve on
  url.scheme = to_lower(std::string_view(text).substr(0, i));
  ++i;
  const bool special = is_special(url.scheme);
  // In special schemes a backslash counts as a slash in three places: in the slashes before the
  // authority, at the end of the authority, and between path segments.
  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  std::string_view rest = std::string_view(text).substr(i);
  // Split off the fragment, then the query; neither affects what comes before it.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }

  bool has_authority = false;
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?') ++end;
    if (!parse_authority(rest.substr(0, end), special, url)) return std::nullopt;
    rest.remove_prefix(end);
  }

  std::string_view path_text = rest;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    path_text = rest.substr(0, q);
  }

  if (!has_authority && (path_text.empty() || path_text.front() != '/')) {
    url.path = percent_encode(path_text, EncodeSet::C0);  // an opaque path, never an app page
    return url;
  }
  if (path_text.empty()) return url;  // "scheme://host" has the empty path

  std::vector<std::string> segments;
  // The leading slash is dropped so that each later slash ends one segment. A path of just "/"
  // gives one empty segment, and so the path "/".
  path_text.remove_prefix(1);
  for (;;) {
    std::size_t end = 0;
    while (end < path_text.size() && !is_slash(path_text[end])) ++end;
    const bool last = end == path_text.size();
    append_segment(segments, path_text.substr(0, end), last);
    if (last) break;
    path_text.remove_prefix(end + 1);
  }
  for (const auto& seg : segments) {
    url.path.push_back('/');
    url.path.append(seg);
  }
  return url;
}

namespace {

// The scheme is already lower case, but the host is lowered here because non-special hosts keep
// their case. The path must be "/app" itself or continue with '/': "/app/" and "/app/x" pass,
// "/apple" does not.
bool is_app_page(const ParsedUrl& url) {
  if (url.scheme != kAppScheme) return false;
  if (!url.host || to_lower(*url.host) != kAppHost) return false;
  if (url.path == kAppPath) return true;
  return url.path.size() > kAppPath.size() && url.path.compare(0, kAppPath.size(), kAppPath) == 0 &&
         url.path[kAppPath.size()] == '/';
}

}  // namespace

bool is_app_url(std::string_view address) {
  const auto url = parse_url(address);
  return url && is_app_page(*url);
}

// The credentials are checked in their encoded form, so only a non-empty user name or password
// refuses the address.
bool is_trusted_page_address(std::string_view address) {
  const auto url = parse_url(address);
  return url && is_app_page(*url) && url->username.empty() && url->password.empty();
}

}  // namespace quorv::security
