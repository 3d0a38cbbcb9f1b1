/*
 * Reads the update feed. It builds the feed's address from a channel, compares the published
 * version with the running one and picks this platform's archive. parse_version accepts
 * major.minor.patch with optional "-pre" and "+build" parts, each checked by is_identifier_list.
 * read_feed turns the JSON into NoUpdate, a Release or an error text. https_origin uses libcurl's
 * URL parser to reduce an https address to scheme, lower-case host and explicit port.
 * feed_base_for builds the feed base from that result, or falls back to kUpdateFeedBase when the
 * address is refused.
 */
#include "update/feed.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/state_loaders.hpp"

namespace quorv::update {
namespace {

bool is_number(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // A leading zero is refused: "0" passes, "01" does not.
  return s.size() == 1 || s[0] != '0';
}

bool is_identifier_list(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  while (true) {
    const auto dot = s.find('.');
    const auto part = s.substr(0, dot);
    // Empty identifiers are refused, as in "a..b", ".a" or "a.".
    if (part.empty()) return false;
    const bool chars = std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!chars) return false;
    const bool digits = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Only pre-release identifiers keep the no-leading-zero rule: "1.0.0-01" is refused, while
    // "1.0.0+01" is accepted.
    if (numeric_rule && digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

bool read_number(std::string_view s, unsigned long long& out) {
  if (!is_number(s)) return false;
  // A value too large for unsigned long long makes from_chars fail, so the version is refused.
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// These release libcurl's URL handle and returned strings on every return path.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

}  // namespace

std::string feed_address(std::string_view base, Channel channel) {
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  out += '/';
  out += channel_name(channel);
  out += ".json";
  return out;
}

std::string feed_base_for(std::string_view configured_endpoint) {
  const auto origin = https_origin(configured_endpoint);
  if (!origin) return kUpdateFeedBase;
  std::string base = *origin;
  if (base.ends_with(":443")) base.resize(base.size() - 4);
  return base + kUpdateFeedPath;
}

std::string_view platform_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::optional<SemVer> parse_version(std::string_view text) {
  SemVer v;
  // Build metadata is cut off first, so a '-' inside it is not read as a pre-release: "1.0.0+b-1"
  // has build "b-1" and no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!is_identifier_list(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!is_identifier_list(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!read_number(text.substr(0, d1), v.major) || !read_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !read_number(text.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

// Any published version that does not compare equal to the running one is offered, older ones
// included.
bool is_offered(const SemVer& published, const SemVer& running) { return !(published == running); }

Result<FeedAnswer> read_feed(std::string_view document, std::string_view running_version, std::string_view target) {
  // The parse is done without exceptions; bad JSON yields a discarded value, which is not an
  // object and so fails the next check.
  const auto feed = nlohmann::json::parse(document, nullptr, false);
  if (!feed.is_object()) return fail("the feed is not a JSON object");
  const auto version = feed.find("version");
  if (version == feed.end() || !version->is_string()) return fail("the feed names no version");
  const auto& text = version->get_ref<const std::string&>();
  const auto published = parse_version(text);
  if (!published) return fail("the feed's version is not a semantic version");
  const auto running = parse_version(running_version);
  // When the running version is not a semantic version, plain text equality decides whether there
  // is an update.
  if (running ? !is_offered(*published, *running) : text == running_version) return FeedAnswer{NoUpdate{}};
  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return fail("the feed has no platforms");
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) return fail("the feed has no archive for this platform");
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return fail("the feed's archive entry is incomplete");
  }
  // The release carries the version text exactly as it was published.
  return FeedAnswer{Release{text, url->get<std::string>(), signature->get<std::string>()}};
}

std::optional<std::string> https_origin(std::string_view address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  CurlText scheme, host, port, user;
  // Only the https scheme is accepted.
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK || std::string_view(scheme.p) != "https") {
    return std::nullopt;
  }
  // Credentials in the address are never sent anywhere.
  if (curl_url_get(url.get(), CURLUPART_USER, &user.p, 0) == CURLUE_OK) return std::nullopt;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_PORT, &port.p, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string h(host.p);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "https://" + h + ":" + port.p;
}

}  // namespace quorv::update
