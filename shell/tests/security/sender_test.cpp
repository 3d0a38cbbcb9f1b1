#include "security/sender.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorv::security {
namespace {

struct SenderCase {
  const char* name;
  const char* label;
  const char* role;
  std::optional<std::string> address;  // nullopt: the window is gone
  bool trusted;
};

void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class SenderCheck : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderCheck, NeedsTheRoleAndAnApplicationPage) {
  const auto& c = GetParam();
  int reads = 0;
  const auto result = ensure_trusted_sender(c.label, c.role, [&] {
    ++reads;
    return c.address;
  });
  EXPECT_EQ(result.ok(), c.trusted) << c.name;
  if (!c.trusted) {
    EXPECT_EQ(result.error(), "Untrusted IPC sender");
  }
  // The address is read once, and only when the label already matched.
  EXPECT_EQ(reads, std::string(c.label) == c.role ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SenderCheck,
    ::testing::Values(SenderCase{"main on its page", "main", "main", "app://localhost/app/settings", true},
                      SenderCase{"quick add on its page", "quick-add", "quick-add", "app://localhost/app/quick-add",
                                 true},
                      SenderCase{"mini focus with a port", "mini-focus", "mini-focus", "app://localhost:9/app", true},
                      SenderCase{"quick add calling a main command", "quick-add", "main", "app://localhost/app", false},
                      SenderCase{"main calling a panel command", "main", "quick-add", "app://localhost/app", false},
                      SenderCase{"label differing in case", "Main", "main", "app://localhost/app", false},
                      SenderCase{"label with a space", "main ", "main", "app://localhost/app", false},
                      SenderCase{"window gone", "main", "main", std::nullopt, false},
                      SenderCase{"user name in address", "main", "main", "app://me@localhost/app", false},
                      SenderCase{"password in address", "main", "main", "app://:pw@localhost/app", false},
                      SenderCase{"outside page", "main", "main", "https://example.com/app", false},
                      SenderCase{"blank page", "main", "main", "about:blank", false},
                      SenderCase{"asset address", "main", "main", "app://localhost/spa-assets/index.js", false},
                      SenderCase{"unparsable address", "main", "main", "not a url", false}));

TEST(SenderCheck, RefusesWithoutAnAddressReader) {
  const auto result = ensure_trusted_sender("main", "main", AddressReader{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kUntrustedSender);
}

}  // namespace
}  // namespace quorv::security
