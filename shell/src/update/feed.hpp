#pragma once
// The update feed: its address per channel, its JSON document and the version rule.
//
// Feed document: {"version":"1.4.0","notes":"…","pub_date":"…","platforms":{"linux-x86_64":
// {"url":"https://…/quorvanel-1.4.0.tar.gz","signature":"<base64 of the .minisig file>"}}}
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace quorv::update {

// The fixed base of the feeds; a channel's feed is "<base>/<channel>.json".
inline constexpr const char* kUpdateFeedBase = "https://downloads.quorvanel.app/linux/desktop";
inline constexpr const char* kUpdateFeedPath = "/linux/desktop";

// The feed base on the download host of the configured update endpoint (whose own path is not
// used), so a build configured with another host reads its feeds there; the fixed base when the
// endpoint is not an https address.
std::string feed_base_for(std::string_view configured_endpoint);

std::string feed_address(std::string_view base, Channel channel);

// The platform key of this build in the feed's "platforms" object.
std::string_view platform_target();

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre;    // without the '-'
  std::string build;  // without the '+'
  bool operator==(const SemVer&) const = default;
};

// Strict semantic versions: numbers without leading zeros, identifiers of [0-9A-Za-z-].
std::optional<SemVer> parse_version(std::string_view text);

// Any valid version other than the running one is offered, lower ones included.
bool is_offered(const SemVer& published, const SemVer& running);

struct Release {
  std::string version;    // as the feed names it
  std::string url;        // the archive
  std::string signature;  // base64 of the .minisig text
};
struct NoUpdate {};
using FeedAnswer = std::variant<NoUpdate, Release>;

// Reads the feed for the given running version. Fails when the document is not a feed, names no
// valid version, or offers one without an entry for this platform.
Result<FeedAnswer> read_feed(std::string_view document, std::string_view running_version, std::string_view target);

// "https://host[:port]" of an https address in normalised form, or nothing for any other address.
std::optional<std::string> https_origin(std::string_view address);

}  // namespace quorv::update
