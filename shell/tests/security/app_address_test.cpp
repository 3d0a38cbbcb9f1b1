#include "security/app_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorv::security {
namespace {

// Expected parts were taken from Node's WHATWG URL for the same inputs.
struct ParseCase {
  const char* input;
  bool parses;
  const char* host;  // nullptr: no host
  const char* path;
  const char* username;
  const char* password;
};

class ParseUrl : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrl, MatchesTheWhatwgParser) {
  const auto& c = GetParam();
  const auto url = parse_url(c.input);
  ASSERT_EQ(url.has_value(), c.parses) << c.input;
  if (!c.parses) return;
  if (c.host == nullptr) {
    EXPECT_FALSE(url->host.has_value()) << c.input;
  } else {
    ASSERT_TRUE(url->host.has_value()) << c.input;
    EXPECT_EQ(*url->host, c.host) << c.input;
  }
  EXPECT_EQ(url->path, c.path) << c.input;
  EXPECT_EQ(url->username, c.username) << c.input;
  EXPECT_EQ(url->password, c.password) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseUrl,
    ::testing::Values(ParseCase{"app://localhost/app/settings?x#y", true, "localhost", "/app/settings", "", ""},
                      ParseCase{"APP://localhost/app", true, "localhost", "/app", "", ""},
                      ParseCase{"app://LOCALHOST/app", true, "LOCALHOST", "/app", "", ""},
                      ParseCase{"app://localhost", true, "localhost", "", "", ""},
                      ParseCase{"app://localhost/app/../etc", true, "localhost", "/etc", "", ""},
                      ParseCase{"app://localhost/x/../app", true, "localhost", "/app", "", ""},
                      ParseCase{"app://localhost/app/%2e%2e/x", true, "localhost", "/x", "", ""},
                      ParseCase{"app://localhost/%2E%2e/app/y", true, "localhost", "/app/y", "", ""},
                      ParseCase{"app://localhost/app/./x", true, "localhost", "/app/x", "", ""},
                      ParseCase{"app://localhost/app/..", true, "localhost", "/", "", ""},
                      ParseCase{"app://localhost/app/.", true, "localhost", "/app/", "", ""},
                      ParseCase{"app://localhost/a/b/../../app/z", true, "localhost", "/app/z", "", ""},
                      ParseCase{"app://localhost/%61pp", true, "localhost", "/%61pp", "", ""},
                      ParseCase{"app://localhost/app%2Fx", true, "localhost", "/app%2Fx", "", ""},
                      ParseCase{"app://localhost/app/\xC3\xBC x", true, "localhost", "/app/%C3%BC%20x", "", ""},
                      ParseCase{"app://localhost/app#/../x", true, "localhost", "/app", "", ""},
                      ParseCase{"app://localhost?/app", true, "localhost", "", "", ""},
                      ParseCase{"app://localhost#/app", true, "localhost", "", "", ""},
                      ParseCase{" app://localhost/app ", true, "localhost", "/app", "", ""},
                      ParseCase{"app://local\nhost/a\tpp", true, "localhost", "/app", "", ""},
                      ParseCase{"app://user@localhost/app", true, "localhost", "/app", "user", ""},
                      ParseCase{"app://:pw@localhost/app", true, "localhost", "/app", "", "pw"},
                      ParseCase{"app://:@localhost/app", true, "localhost", "/app", "", ""},
                      ParseCase{"app://a@b@localhost/app", true, "localhost", "/app", "a%40b", ""},
                      ParseCase{"app://localhost:/app", true, "localhost", "/app", "", ""},
                      ParseCase{"app:///app", true, "", "/app", "", ""},
                      ParseCase{"app:/app", true, nullptr, "/app", "", ""},
                      ParseCase{"app:app", true, nullptr, "app", "", ""},
                      ParseCase{"app://%6cocalhost/app", true, "%6cocalhost", "/app", "", ""},
                      ParseCase{"app://[::1]/app", true, "[::1]", "/app", "", ""},
                      ParseCase{"app://localhost\\app", false, nullptr, "", "", ""},
                      ParseCase{"app://local host/app", false, nullptr, "", "", ""},
                      ParseCase{"app://localhost:99999/app", false, nullptr, "", "", ""},
                      ParseCase{"app://localhost:8x/app", false, nullptr, "", "", ""},
                      ParseCase{"app://:80/app", false, nullptr, "", "", ""},
                      ParseCase{"app://@/app", false, nullptr, "", "", ""},
                      ParseCase{"/app", false, nullptr, "", "", ""}, ParseCase{"", false, nullptr, "", "", ""}));

TEST(ParseUrl, KeepsPortQueryAndFragment) {
  const auto url = parse_url("app://localhost:8080/app/sign-in?next=%2F#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, std::optional<unsigned>(8080));
  EXPECT_EQ(url->query, std::optional<std::string>("next=%2F"));
  EXPECT_EQ(url->fragment, std::optional<std::string>("top"));
}

struct RuleCase {
  const char* address;
  bool app_url;       // the navigation filter
  bool trusted_page;  // the sender check's address test
};

class AppAddressRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AppAddressRules, AcceptOnlyTheApplicationsOwnPages) {
  const auto& c = GetParam();
  EXPECT_EQ(is_app_url(c.address), c.app_url) << c.address;
  EXPECT_EQ(is_trusted_page_address(c.address), c.trusted_page) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AppAddressRules,
    ::testing::Values(
        RuleCase{"app://localhost/app", true, true}, RuleCase{"app://localhost/app/", true, true},
        RuleCase{"app://localhost/app/settings", true, true}, RuleCase{"app://localhost/app/settings?x#y", true, true},
        RuleCase{"app://localhost/app/sign-in?next=a#b", true, true}, RuleCase{"app://localhost:1234/app", true, true},
        RuleCase{"app://localhost:65535/app/focus", true, true}, RuleCase{"app://LOCALHOST/app", true, true},
        RuleCase{"APP://localhost/app", true, true}, RuleCase{"app://localhost/x/../app", true, true},
        RuleCase{"app://localhost/%2E%2e/app/y", true, true}, RuleCase{"app://localhost/app?/../x", true, true},
        RuleCase{"app://@localhost/app", true, true},
        // Credentials: the navigation filter ignores them, the sender check refuses them.
        RuleCase{"app://user@localhost/app", true, false}, RuleCase{"app://:secret@localhost/app", true, false},
        RuleCase{"app://user:secret@localhost:8/app/x", true, false}, RuleCase{"app://a@b@localhost/app", true, false},
        // Not an application page.
        RuleCase{"app://localhost/apps", false, false}, RuleCase{"app://localhost/app-x", false, false},
        RuleCase{"app://localhost/App", false, false}, RuleCase{"app://localhost/", false, false},
        RuleCase{"app://localhost", false, false}, RuleCase{"app://localhost?/app", false, false},
        RuleCase{"app://localhost#/app", false, false}, RuleCase{"app://localhost/spa-assets/index.js", false, false},
        RuleCase{"app://localhost/app/../etc", false, false}, RuleCase{"app://localhost/app/..", false, false},
        RuleCase{"app://localhost/app/%2e%2e/x", false, false}, RuleCase{"app://localhost/%61pp", false, false},
        RuleCase{"app://localhost/app%2Fx", false, false}, RuleCase{"app://evil.com/app", false, false},
        RuleCase{"app://localhost.evil/app", false, false}, RuleCase{"app://%6cocalhost/app", false, false},
        RuleCase{"app://[::1]/app", false, false}, RuleCase{"app:///app", false, false},
        RuleCase{"app:/app", false, false}, RuleCase{"app://localhost:99999/app", false, false},
        RuleCase{"https://localhost/app", false, false}, RuleCase{"http://localhost/app", false, false},
        RuleCase{"file:///app", false, false}, RuleCase{"data:text/html,<p>app</p>", false, false},
        RuleCase{"about:blank", false, false}, RuleCase{"/app", false, false}, RuleCase{"", false, false}));

}  // namespace
}  // namespace quorv::security
