/*
 * Table-driven checks for the update feed helpers, run through the quorv::update functions. Each
 * test loops over cases and streams the case text or name into the failure message, so a failing
 * row names itself. One path runs from a configured endpoint to a feed base, and from there to a
 * per-channel feed address. A separate path starts from a feed document built by the feed() helper
 * and reaches an offer decision against the running version and platform. Version parsing and
 * https origin normalisation get their own tables.
 */
#include "update/feed.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorv::update;

// The channel name plus ".json" is appended as one path segment, whether or not the base ends in a
// slash, so no double slash appears.
TEST(UpdateFeed, AddressPerChannel) {
  EXPECT_EQ(feed_address("https://h.example/linux/desktop", quorv::Channel::Stable),
            "https://h.example/linux/desktop/stable.json");
  EXPECT_EQ(feed_address("https://h.example/linux/desktop/", quorv::Channel::Beta),
            "https://h.example/linux/desktop/beta.json");
}

TEST(UpdateFeed, BaseLiesOnTheConfiguredDownloadHost) {
  struct Case {
    const char* endpoint;
    const char* base;
  };
  for (const auto& c : std::vector<Case>{
           {"https://downloads.quorvanel.app/desktop/stable/latest.json",
            "https://downloads.quorvanel.app/linux/desktop"},
           {"https://localhost:8443/x.json", "https://localhost:8443/linux/desktop"},
           {"http://downloads.example/x.json", kUpdateFeedBase},
           {"", kUpdateFeedBase},
       }) {
    EXPECT_EQ(feed_base_for(c.endpoint), c.base) << c.endpoint;
  }
}

// Three numeric parts are required, with an optional pre-release after '-' and build after '+'.
// The rejected rows cover a missing or extra part, leading zeros (also in a numeric pre-release),
// an empty tail or identifier, non-digits, a "v" prefix, path text and empty input. A hyphen
// inside a build identifier ("abc-1") is accepted.
TEST(UpdateFeed, SemanticVersionsAreParsedStrictly) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"1.2.3", true},
                                         {"0.16.2", true},
                                         {"1.2.0-beta.3", true},
                                         {"1.2.0-beta.3+build.7", true},
                                         {"1.2.0+sha.abc-1", true},
                                         {"1.2", false},
                                         {"1.2.3.4", false},
                                         {"01.2.3", false},
                                         {"1.2.3-01", false},
                                         {"1.2.3-", false},
                                         {"1.2.3+", false},
                                         {"1.2.3-beta..1", false},
                                         {"1.2.x", false},
                                         {"v1.2.3", false},
                                         {"1.2.3/../../x", false},
                                         {"", false}}) {
    EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
  }
}

// Builds a feed with exactly one platform entry keyed by target. Version and target are spliced in
// without escaping, so callers pass plain text. The default target matches the platform every
// read_feed call here uses.
std::string feed(const std::string& version, const std::string& target = "linux-x86_64") {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{")" + target +
         R"(":{"url":"https://h.example/a.tar.gz","signature":"c2ln"}}})";
}

// The decision is inequality, not ordering: a lower version is offered as readily as a higher one.
// A difference only in build metadata ("1.4.0+2" against "1.4.0+1") is also offered.
TEST(UpdateFeed, AnyVersionOtherThanTheRunningOneIsOffered) {
  struct Case {
    const char* name;
    std::string document;
    const char* running;
    // None expects a successful answer holding something other than a Release, Offer expects a
    // Release, and Fail expects an error result.
    enum { None, Offer, Fail } expect;
  };
  // The two "other-target" rows fix the order of checks. An equal version answers None before any
  // platform entry is needed, while a differing version with no linux-x86_64 entry fails. An entry
  // without a signature also fails.
  const std::vector<Case> cases = {
      {"higher", feed("1.5.0"), "1.4.0", Case::Offer},
      {"lower", feed("1.3.9"), "1.4.0", Case::Offer},
      {"the running one", feed("1.4.0"), "1.4.0", Case::None},
      {"pre-release of the running one", feed("1.4.0-beta.1"), "1.4.0", Case::Offer},
      {"differs only in build", feed("1.4.0+2"), "1.4.0+1", Case::Offer},
      {"same build", feed("1.4.0+1"), "1.4.0+1", Case::None},
      {"offered without this platform", feed("1.5.0", "other-target"), "1.4.0", Case::Fail},
      {"same version, no entry for this platform", feed("1.4.0", "other-target"), "1.4.0", Case::None},
      {"not a version", feed("latest"), "1.4.0", Case::Fail},
      {"version not a text", R"({"version":5})", "1.4.0", Case::Fail},
      {"array", "[]", "1.4.0", Case::Fail},
      {"broken", "{\"version\":", "1.4.0", Case::Fail},
      {"entry without a signature", R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x/a"}}})",
       "1.4.0", Case::Fail},
  };
  for (const auto& c : cases) {
    auto answer = read_feed(c.document, c.running, "linux-x86_64");
    if (c.expect == Case::Fail) {
      EXPECT_FALSE(answer) << c.name;
      continue;
    }
    // ASSERT stops the case before *answer is dereferenced, and the error text is streamed only
    // when the assertion fails.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(std::holds_alternative<Release>(*answer), c.expect == Case::Offer) << c.name;
  }
  // A downgrade is used to show that the Release carries the feed's version, url and signature
  // strings unchanged.
  auto offered = read_feed(feed("1.3.9"), "1.4.0", "linux-x86_64");
  ASSERT_TRUE(offered);
  const auto& release = std::get<Release>(*offered);
  EXPECT_EQ(release.version, "1.3.9");
  EXPECT_EQ(release.url, "https://h.example/a.tar.gz");
  EXPECT_EQ(release.signature, "c2ln");
}

// The host is lower-cased and the port is always explicit, with 443 when none is given. Non-https
// schemes, user credentials in the address and unparsable text give nullopt.
TEST(UpdateFeed, HttpsOriginsAreNormalised) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  };
  for (const auto& c : std::vector<Case>{
           {"https://Downloads.Example/a/b.json", "https://downloads.example:443"},
           {"https://downloads.example:443/x", "https://downloads.example:443"},
           {"https://127.0.0.1:8443/x", "https://127.0.0.1:8443"},
           {"http://downloads.example/x", std::nullopt},
           {"file:///etc/passwd", std::nullopt},
           {"https://user:pw@downloads.example/x", std::nullopt},
           {"not an address", std::nullopt},
       }) {
    EXPECT_EQ(https_origin(c.address), c.origin) << c.address;
  }
}

}  // namespace
