/*
 * Tests how CookieJar stores Set-Cookie lines and matches them to request URLs, how cookie dates
 * are parsed, and the JSON form the jar is saved in. header_after builds a fresh jar, stores each
 * line as if it came from one URL at the fixed instant kNow, and returns the Cookie header for
 * another URL, so every table row is independent. The persistence tests fix the exact key order
 * and indentation of to_json, check a full round trip through from_json, and require from_json to
 * refuse a whole document when any entry is malformed.
 */
#include "transport/cookie_jar.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace quorv::transport {
namespace {

using namespace std::chrono;

// A fixed instant, so expiry arithmetic gives the same result on every run.
const Seconds kNow = sys_days{year{2026} / December / 12} + hours{10};
// The first field is true for a secure request; the Secure case uses false to stand for plain
// http.
const CookieUrl kApi{true, "api.example.com", "/api/workspace"};

std::string header_after(const std::vector<std::string>& set_cookies, const CookieUrl& from, const CookieUrl& to,
                         Seconds when = kNow) {
  CookieJar jar;
  for (const auto& s : set_cookies) jar.store(from, s, kNow);
  return jar.cookie_header(to, when);
}

struct MatchCase {
  const char* name;
  std::vector<std::string> set_cookies;
  CookieUrl to;
  std::string expected_header;
};

TEST(CookieJar, StorageAndMatchingRules) {
  const std::vector<MatchCase> cases = {
      {"host-only cookie goes back to its host", {"sid=1"}, kApi, "sid=1"},
      {"host-only cookie not sent to a subdomain", {"sid=1"}, {true, "x.api.example.com", "/"}, ""},
      {"domain cookie goes to subdomains", {"sid=1; Domain=.example.com"}, {true, "x.example.com", "/api"}, "sid=1"},
      {"domain that does not cover the host is refused", {"sid=1; Domain=other.com"}, kApi, ""},
      {"default path is the request's directory", {"a=1"}, {true, "api.example.com", "/auth/session"}, ""},
      {"explicit path", {"a=1; Path=/auth"}, {true, "api.example.com", "/auth/session"}, "a=1"},
      {"path prefix must end at a slash", {"a=1; Path=/au"}, {true, "api.example.com", "/auth"}, ""},
      {"relative path attribute falls back to default", {"a=1; Path=auth"}, kApi, "a=1"},
      {"secure cookie not sent over http", {"a=1; Secure"}, {false, "api.example.com", "/api"}, ""},
      {"longer path first", {"a=1; Path=/", "b=2; Path=/api"}, kApi, "b=2; a=1"},
      {"same length: older first", {"b=2; Path=/", "a=1; Path=/"}, kApi, "b=2; a=1"},
      {"replacement keeps position", {"a=1; Path=/", "b=2; Path=/", "a=3; Path=/"}, kApi, "a=3; b=2"},
      {"max-age zero deletes", {"a=1; Path=/", "a=; Path=/; Max-Age=0"}, kApi, ""},
      {"past expires deletes", {"a=1; Path=/", "a=2; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, kApi, ""},
      {"max-age wins over expires", {"a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"}, kApi, "a=1"},
      {"no equals sign is ignored", {"justtext", "b=2; Path=/"}, kApi, "b=2"},
      {"empty name is ignored", {"=x; Path=/"}, kApi, ""},
      {"control character is refused", {std::string("a=b\x01; Path=/")}, kApi, ""},
      {"whitespace trimmed", {"  a = 1 ; Path=/ "}, kApi, "a=1"},
      {"empty domain attribute keeps it host-only", {"a=1; Domain=; Path=/"}, kApi, "a=1"},
      {"empty domain attribute after a real one is ignored",
       {"a=1; Domain=example.com; Domain=; Path=/"},
       {true, "x.example.com", "/"},
       "a=1"},

  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_after(c.set_cookies, kApi, c.to), c.expected_header) << c.name;
  }
}

TEST(CookieJar, PublicSuffixDomainsAreRefused) {
  // A Domain equal to a public suffix is refused, unless it equals the setting host, in which case
  // the cookie is kept as host-only. A name that is not on the list is treated as an ordinary
  // domain.
  struct Case {
    const char* name;
    const char* from;
    const char* set_cookie;
    const char* to;
    const char* expected_header;
  };
  const std::vector<Case> cases = {
      {"top-level suffix", "shop.example.org", "a=1; Domain=.org", "other.org", ""},
      {"top-level suffix, not even for the setter", "shop.example.org", "a=1; Domain=org", "shop.example.org", ""},
      {"two-label suffix", "shop.co.uk", "a=1; Domain=co.uk", "shop.co.uk", ""},
      {"private suffix", "me.github.io", "a=1; Domain=github.io", "you.github.io", ""},
      {"registrable domain under a suffix", "x.example.co.uk", "a=1; Domain=example.co.uk", "y.example.co.uk", "a=1"},
      {"the suffix host itself keeps a host-only cookie", "github.io", "a=1; Domain=github.io", "github.io", "a=1"},
      {"... which is not sent below it", "github.io", "a=1; Domain=github.io", "me.github.io", ""},
      {"an unlisted test name is no suffix", "api.quorvanel.test", "a=1; Domain=quorvanel.test", "x.quorvanel.test",
       "a=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_after({std::string(c.set_cookie) + "; Path=/"}, {true, c.from, "/"}, {true, c.to, "/"}),
              c.expected_header)
        << c.name;
  }
}

TEST(CookieJar, ExpiredCookiesAreKeptButNotSent) {
  CookieJar jar;
  ASSERT_TRUE(jar.store(kApi, "a=1; Path=/; Max-Age=60", kNow));
  // Max-Age=60 from kNow is still valid at +59 s and expired at +60 s, but cookies() still holds
  // it.
  EXPECT_EQ(jar.cookie_header(kApi, kNow + seconds{59}), "a=1");
  EXPECT_EQ(jar.cookie_header(kApi, kNow + seconds{60}), "");
  EXPECT_EQ(jar.cookies().size(), 1u);
}

TEST(CookieJar, DomainCookieOnIpAddressMustMatchExactly) {
  const CookieUrl ip{true, "127.0.0.1", "/"};
  // For an IP host, Domain must equal the whole address; a tail of its labels does not match.
  EXPECT_EQ(header_after({"a=1; Domain=0.0.1"}, ip, ip), "");
  EXPECT_EQ(header_after({"a=1; Domain=127.0.0.1"}, ip, ip), "a=1");
}

struct DateCase {
  const char* text;
  std::optional<std::string> utc;
};

TEST(CookieDate, ParsesTheForgivingFormats) {
  const std::vector<DateCase> cases = {
      {"Wed, 31 Jan 2030 08:05:00 GMT", "2030-01-31T08:05:00Z"},
      {"Wednesday, 31-Jan-30 08:05:00 GMT", "2030-01-31T08:05:00Z"},
      {"Thu Jan 31 8:5:0 2030", "2030-01-31T08:05:00Z"},
      {"31 jan 1999 23:59:59", "1999-01-31T23:59:59Z"},
      {"31 Feb 2030 00:00:00", std::nullopt},
      {"31 Jan 1600 00:00:00", std::nullopt},
      {"31 Jan 2030 24:00:00", std::nullopt},
      {"Jan 2030 00:00:00", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = parse_cookie_date(c.text);
    ASSERT_EQ(t.has_value(), c.utc.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(format_utc(*t), *c.utc) << c.text;
    }
  }
}

TEST(CookieJarJson, WritesTheDocumentedForm) {
  CookieJar jar;
  jar.store(kApi, "sid=abc; Path=/; Secure; HttpOnly", kNow);
  jar.store(kApi, "XSRF-TOKEN=a%2Fb; Domain=example.com; Expires=Wed, 31 Jan 2030 08:05:00 GMT", kNow);
  // In path, the flag is false for an explicit Path and true when the path was taken from the
  // request, as the second cookie's /api shows. A Domain attribute gives Suffix, its absence gives
  // HostOnly, and a cookie without an expiry is SessionEnd.
  const auto doc = nlohmann::ordered_json::parse(jar.to_json());
  const auto expected = nlohmann::ordered_json::parse(R"([
    {"raw_cookie": "sid=abc; Path=/; Secure; HttpOnly", "path": ["/", false],
     "domain": {"HostOnly": "api.example.com"}, "expires": "SessionEnd"},
    {"raw_cookie": "XSRF-TOKEN=a%2Fb; Domain=example.com; Expires=Wed, 31 Jan 2030 08:05:00 GMT",
     "path": ["/api", true], "domain": {"Suffix": "example.com"},
     "expires": {"AtUtc": "2030-01-31T08:05:00Z"}}
  ])");
  EXPECT_EQ(doc, expected);
  // Key order is part of the form, and it is pretty-printed with two spaces.
  EXPECT_EQ(doc[0].begin().key(), "raw_cookie");
  // Checks the text itself: two-space indentation and raw_cookie as the first key.
  EXPECT_NE(jar.to_json().find("\n  {\n    \"raw_cookie\""), std::string::npos);
  EXPECT_EQ(CookieJar{}.to_json(), "[]");
}

TEST(CookieJarJson, RoundTripKeepsEveryCookie) {
  CookieJar jar;
  jar.store(kApi, "sid=abc; Path=/", kNow);
  jar.store(kApi, "old=1; Path=/; Max-Age=10", kNow);  // expired by the time it is restored
  jar.store(kApi, "scoped=2; Domain=example.com; Path=/api", kNow);
  const auto back = CookieJar::from_json(jar.to_json());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->to_json(), jar.to_json());
  // The expired cookie survives the round trip but is not sent an hour later. scoped comes first
  // because its path is longer.
  EXPECT_EQ(back->cookie_header(kApi, kNow + hours{1}), "scoped=2; sid=abc");
}

TEST(CookieJarJson, LoadsNotPresentAndEmptyDomainsButNeverSendsThem) {
  // NotPresent and Empty are accepted as domain values but never match any host.
  const auto jar = CookieJar::from_json(R"([
    {"raw_cookie":"a=1","path":["/",true],"domain":"NotPresent","expires":"SessionEnd"},
    {"raw_cookie":"b=2","path":["/",true],"domain":"Empty","expires":"SessionEnd"}])");
  ASSERT_TRUE(jar.ok());
  EXPECT_EQ(jar->cookies().size(), 2u);
  EXPECT_EQ(jar->cookie_header(kApi, kNow), "");
}

TEST(CookieJarJson, RefusesAnythingElseWhole) {
  // Each entry breaks one rule: a missing expires, a path that is not a pair, an unknown domain
  // key, a plain-string domain that is not one of the two allowed names, an impossible date, or a
  // cookie with no equals sign.
  const std::vector<std::string> bad = {
      "",
      "{}",
      "not json",
      "[1]",
      R"([{"raw_cookie":"a=1","path":["/",true],"domain":{"HostOnly":"h"}}])",
      R"([{"raw_cookie":"a=1","path":"/","domain":{"HostOnly":"h"},"expires":"SessionEnd"}])",
      R"([{"raw_cookie":"a=1","path":["/",true],"domain":{"Other":"h"},"expires":"SessionEnd"}])",
      R"([{"raw_cookie":"a=1","path":["/",true],"domain":"h","expires":"SessionEnd"}])",
      R"([{"raw_cookie":"a=1","path":["/",true],"domain":{"HostOnly":"h"},"expires":{"AtUtc":"2030-02-30T00:00:00Z"}}])",
      R"([{"raw_cookie":"novalue","path":["/",true],"domain":{"HostOnly":"h"},"expires":"SessionEnd"}])",
      // A line break would let a stored cookie add headers to every request.
      R"([{"raw_cookie":"a=1\r\nX-Evil: 1","path":["/",true],"domain":{"HostOnly":"h"},"expires":"SessionEnd"}])",
  };
  for (const auto& text : bad) EXPECT_FALSE(CookieJar::from_json(text).ok()) << text;
}

}  // namespace
}  // namespace quorv::transport
