/*
 * Tests startup configuration. check_api_origin accepts an https origin only when the text equals
 * its canonical serialisation, and returns the host and a port that is kept only when it is not
 * the default. build_config gives the compiled-in values. build_config_on_large_stack runs a
 * builder on an 8 MiB stack and turns a thrown exception into an error. run_app stops with status
 * 101 on an invalid origin, and parse_arguments reads options only after the program name.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "main/app_main.hpp"

struct OriginCase {
  const char* text;
  bool accepted;
};

class ApiOriginCheck : public ::testing::TestWithParam<OriginCase> {};

// An accepted origin keeps its text exactly as given. Every refusal, whatever the cause, carries
// the same message.
TEST_P(ApiOriginCheck, AcceptsOnlyTextEqualToItsOwnOriginSerialisation) {
  const auto& c = GetParam();
  auto r = quorv::check_api_origin(c.text);
  EXPECT_EQ(r.ok(), c.accepted) << c.text;
  if (r.ok()) {
    EXPECT_EQ(r->text, c.text);
  } else {
    EXPECT_EQ(r.error(), "Invalid desktop API origin");
  }
}

// Any text that differs from the canonical form is refused: a trailing slash or path, an explicit
// 443, upper case, a query or fragment, an empty, zero-padded, non-numeric or over-65535 port, a
// short, hex or out-of-range IPv4 address, a percent escape, an IPv6 literal, or surrounding
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Origins, ApiOriginCheck,
    ::testing::Values(
        OriginCase{"https://api.quorvanel.app", true}, OriginCase{"https://api.quorvanel.app:8443", true},
        OriginCase{"https://127.0.0.1:9443", true}, OriginCase{"https://localhost", true},
        OriginCase{"https://api.quorvanel.app/", false},         // trailing slash
        OriginCase{"https://api.quorvanel.app/v1", false},       // a path
        OriginCase{"https://api.quorvanel.app:443", false},      // the default port written out
        OriginCase{"http://api.quorvanel.app", false},           // not https
        OriginCase{"https://user:pw@api.quorvanel.app", false},  // user info
        OriginCase{"https://user@api.quorvanel.app", false},
        OriginCase{"https://API.quorvanel.app", false},  // upper-case host
        OriginCase{"HTTPS://api.quorvanel.app", false},  // upper-case scheme
        OriginCase{"https://api.quorvanel.app?x=1", false}, OriginCase{"https://api.quorvanel.app#f", false},
        OriginCase{"https://api.quorvanel.app:", false}, OriginCase{"https://api.quorvanel.app:08443", false},
        OriginCase{"https://api.quorvanel.app:65536", false}, OriginCase{"https://api.quorvanel.app:x", false},
        OriginCase{"https://", false}, OriginCase{"", false}, OriginCase{"https://127.1", false},
        OriginCase{"https://0x7f.0.0.1", false}, OriginCase{"https://256.0.0.1", false},
        OriginCase{"https://a%41.example", false}, OriginCase{"https://[::1]:8443", false},
        OriginCase{" https://api.quorvanel.app", false}, OriginCase{"https://api.quorvanel.app ", false}));

TEST(ApiOriginCheck, KeepsTheHostAndOnlyANonDefaultPort) {
  auto with_port = quorv::check_api_origin("https://127.0.0.1:9443");
  ASSERT_TRUE(with_port.ok());
  EXPECT_EQ(with_port->host, "127.0.0.1");
  EXPECT_EQ(with_port->port, 9443);
  auto plain = quorv::check_api_origin("https://api.quorvanel.app");
  ASSERT_TRUE(plain.ok());
  // With no port written, the port stays empty rather than holding a number.
  EXPECT_EQ(plain->port, std::nullopt);
}

TEST(Config, CompiledInValues) {
  const auto c = quorv::build_config();
  EXPECT_EQ(c.product_name, "Quorvanel");
  EXPECT_EQ(c.version, "0.16.2");
  EXPECT_EQ(c.deep_link_scheme, "quorvanel-desktop");
  EXPECT_FALSE(c.identifier.empty());
  // Only the key's length is checked here, not its content.
  EXPECT_EQ(c.updater_public_key.size(), 152u);
  EXPECT_EQ(c.content_security_policy,
            "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'self' ipc:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(c.framework_commands,
            (std::vector<std::string>{"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                      "plugin:event|unlisten", "plugin:window|start_dragging"}));
}

TEST(Config, BuiltOnAnEightMebibyteStackAndAFailedBuildIsReported) {
  auto ok = quorv::build_config_on_large_stack([] {
    // Deeper than a small thread stack allows, well within 8 MiB.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    auto c = quorv::build_config();
    // big[0] + big[last] = 1 + 2 = 3, so '3' is appended. "Quorvanel3" shows the builder ran with
    // both ends of the array intact.
    c.product_name += static_cast<char>('0' + big[0] + big[sizeof big - 1]);
    return c;
  });
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->product_name, "Quorvanel3");
  // A throwing builder yields an error result instead of letting the exception propagate.
  auto failed = quorv::build_config_on_large_stack([]() -> quorv::Config { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "generated context panicked during creation");
}

TEST(AppMain, AnInvalidOriginStopsBeforeAnythingWithStatus101) {
  for (const char* origin : {"https://api.quorvanel.app/", "http://api.quorvanel.app"}) {
    testing::internal::CaptureStderr();
    // stderr is captured to compare the exact message.
    const int status = quorv::run_app(origin, {}, {});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101) << origin;
    EXPECT_EQ(err, "valid API origin: Invalid desktop API origin\n") << origin;
  }
}

TEST(AppMain, ArgumentsSelectAutomation) {
  EXPECT_FALSE(quorv::parse_arguments({"quorvanel"}).automation);
  EXPECT_TRUE(quorv::parse_arguments({"quorvanel", "--automation"}).automation);
  // The first element is the program name, so "--automation" in that position is not read as an
  // option.
  EXPECT_FALSE(quorv::parse_arguments({"--automation"}).automation);  // the program name is not an option
}
