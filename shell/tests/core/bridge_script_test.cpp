/*
 * Tests bridge_script, which fills the role and appearance markers of bridge_script_template with
 * JSON string literals. The helpers find each `const <name> = ` line in the result and parse its
 * literal back as JSON. The parameterized cases feed quotes, backslashes, newlines, line
 * separators, script end tags, a marker and empty text. Each must come back as exactly the string
 * that went in, and the script must stay ASCII.
 */
#include "core/bridge_script.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorv::bridge {
namespace {

std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches are counted as well.
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text written in for `const <name> = ...;`, parsed back as JSON.
nlohmann::json written_value(const std::string& script, const std::string& name) {
  const std::string head = "const " + name + " = ";
  const auto start = script.find(head);
  EXPECT_NE(start, std::string::npos) << name;
  // The literal ends at the first semicolon followed by a newline after the head; a JSON-escaped
  // string cannot hold that pair, because its newlines are written as escapes.
  const auto end = script.find(";\n", start);
  return nlohmann::json::parse(script.substr(start + head.size(), end - start - head.size()));
}

TEST(BridgeScript, TemplateHoldsEachMarkerOnce) {
  EXPECT_EQ(occurrences(bridge_script_template(), "__QUORV_ROLE__"), 1u);
  EXPECT_EQ(occurrences(bridge_script_template(), "__QUORV_APPEARANCE__"), 1u);
}

struct WriteCase {
  const char* name;
  std::string role;
  std::string appearance;
};

// Makes gtest print the case name instead of the struct's bytes in test names and failure
// messages.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class BridgeScriptValues : public ::testing::TestWithParam<WriteCase> {};

TEST_P(BridgeScriptValues, AreWrittenAsStringDataOnly) {
  const auto& c = GetParam();
  const std::string script = bridge_script(c.role, c.appearance);
  // The role text may itself look like a marker; it must come out as written, not substituted.
  EXPECT_EQ(written_value(script, "role"), nlohmann::json(c.role));
  EXPECT_EQ(written_value(script, "appearance"), nlohmann::json(c.appearance));
  // Every appearance marker left in the script must come from the role's own text, which shows the
  // appearance substitution did not run over the role value already written in.
  EXPECT_EQ(occurrences(script, "__QUORV_APPEARANCE__"), occurrences(c.role, "__QUORV_APPEARANCE__"));
  // ASCII only, so no line separator can end the literal early.
  for (const char ch : script) ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Values, BridgeScriptValues,
                         ::testing::Values(WriteCase{"main", "main", "system"},
                                           WriteCase{"quick add", "quick-add", "dark"},
                                           WriteCase{"mini focus", "mini-focus", "light"},
                                           WriteCase{"quote and code", "main\"; window.owned = 1; \"", "dark"},
                                           WriteCase{"backslash and newline", "main\\\n", "li\nght"},
                                           WriteCase{"line separators", "main\xE2\x80\xA8", "\xE2\x80\xA9"},
                                           WriteCase{"script end tag", "</script><script>alert(1)</script>", "system"},
                                           WriteCase{"marker in role", "__QUORV_APPEARANCE__", "dark"},
                                           WriteCase{"empty", "", ""}));

TEST(BridgeScript, LeavesTheRestOfTheTemplateUnchanged) {
  const std::string script = bridge_script("quick-add", "dark");
  std::string expected(bridge_script_template());
  // 14 and 20 are the lengths of "__QUORV_ROLE__" and "__QUORV_APPEARANCE__"; with both replaced
  // by their quoted values, the script must match the template byte for byte.
  expected.replace(expected.find("__QUORV_ROLE__"), 14, "\"quick-add\"");
  expected.replace(expected.find("__QUORV_APPEARANCE__"), 20, "\"dark\"");
  EXPECT_EQ(script, expected);
}

TEST(BridgeScript, ReplacesTextThatIsNotUtf8) {
  const std::string script = bridge_script("main", "da\xFFrk");
  // The invalid byte comes back as the three-byte sequence shown, so the literal stays valid UTF-8
  // and parses as JSON.
  EXPECT_EQ(written_value(script, "appearance"), nlohmann::json("da\xEF\xBF\xBDrk"));
}

}  // namespace
}  // namespace quorv::bridge
