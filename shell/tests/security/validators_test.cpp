#include "security/validators.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace quorv::security {
namespace {

using nlohmann::json;

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct PatternCase {
  const Pattern* pattern;
  std::string name;
  std::string text;
  bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, MatchWholeTextsByCharacter) {
  const auto& c = GetParam();
  EXPECT_EQ(c.pattern->matches(c.text), c.matches) << c.name << " on \"" << c.text << "\"";
}

const std::string kUuid = "3f2b8c1e-9a4d-4e6b-8f7a-2c1d0e9b8a7f";

INSTANTIATE_TEST_SUITE_P(
    Id, Patterns,
    ::testing::Values(PatternCase{&ID_PATTERN, "uuid", kUuid, true},
                      PatternCase{&ID_PATTERN, "64 ascii", repeat("a", 64), true},
                      PatternCase{&ID_PATTERN, "65 ascii", repeat("a", 65), false},
                      PatternCase{&ID_PATTERN, "64 two-byte letters", repeat("\xC3\xA9", 64), true},
                      PatternCase{&ID_PATTERN, "65 two-byte letters", repeat("\xC3\xA9", 65), false},
                      PatternCase{&ID_PATTERN, "empty", "", false}, PatternCase{&ID_PATTERN, "space", "a b", false},
                      PatternCase{&ID_PATTERN, "slash", "a/b", false}, PatternCase{&ID_PATTERN, "dot", "a.b", false},
                      PatternCase{&ID_PATTERN, "trailing newline", "abc\n", false},
                      PatternCase{&ID_PATTERN, "leading newline", "\nabc", false},
                      PatternCase{&ID_PATTERN, "embedded nul", std::string("ab\0c", 4), false},
                      PatternCase{&ID_PATTERN, "underscore and hyphen", "_-_", true},
                      PatternCase{&ID_PATTERN, "greek and cjk", "\xCE\xB1\xCE\xB2\xE6\xBC\xA2\xE5\xAD\x97", true},
                      PatternCase{&ID_PATTERN, "combining mark", "e\xCC\x81", true},
                      PatternCase{&ID_PATTERN, "lone combining mark", "\xCC\x81", true},
                      PatternCase{&ID_PATTERN, "arabic-indic digits", "\xD9\xA3\xD9\xA4", true},
                      PatternCase{&ID_PATTERN, "zero width joiner",
                                  "a\xE2\x80\x8D"
                                  "b",
                                  true},
                      PatternCase{&ID_PATTERN, "roman numeral letter", "\xE2\x85\xB7", true},
                      PatternCase{&ID_PATTERN, "vulgar fraction", "\xC2\xBD", false},
                      PatternCase{&ID_PATTERN, "superscript two", "a\xC2\xB2", false},
                      PatternCase{&ID_PATTERN, "emoji", "\xF0\x9F\x98\x80", false},
                      PatternCase{&ID_PATTERN, "invalid utf-8", "ab\xFF", false},
                      PatternCase{&ID_PATTERN, "overlong slash", "a\xC0\xAF", false}));

INSTANTIATE_TEST_SUITE_P(
    Token, Patterns,
    ::testing::Values(PatternCase{&TOKEN_PATTERN, "43", repeat("aZ0_-", 8) + "abc", true},
                      PatternCase{&TOKEN_PATTERN, "42", repeat("a", 42), false},
                      PatternCase{&TOKEN_PATTERN, "44", repeat("a", 44), false},
                      PatternCase{&TOKEN_PATTERN, "43 non-ascii letters", repeat("\xC3\xB8", 43), true},
                      PatternCase{&TOKEN_PATTERN, "43 and a newline", repeat("a", 43) + "\n", false},
                      PatternCase{&TOKEN_PATTERN, "base64 plus", repeat("a", 42) + "+", false},
                      PatternCase{&TOKEN_PATTERN, "base64 padding", repeat("a", 42) + "=", false}));

INSTANTIATE_TEST_SUITE_P(
    Date, Patterns,
    ::testing::Values(PatternCase{&DATE_PATTERN, "impossible date", "2026-02-30", true},
                      PatternCase{&DATE_PATTERN, "full-width digits",
                                  "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x96-\xEF\xBC\x90\xEF\xBC\x92-"
                                  "\xEF\xBC\x93\xEF\xBC\x90",
                                  true},
                      PatternCase{&DATE_PATTERN, "arabic-indic digits",
                                  "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6-\xD9\xA0\xD9\xA2-\xD9\xA0\xD9\xA1", true},
                      PatternCase{&DATE_PATTERN, "short parts", "2026-2-3", false},
                      PatternCase{&DATE_PATTERN, "slashes", "2026/02/03", false},
                      PatternCase{&DATE_PATTERN, "trailing newline", "2026-02-03\n", false},
                      PatternCase{&DATE_PATTERN, "fraction as digit", "2026-02-0\xC2\xBD", false},
                      PatternCase{&DATE_PATTERN, "roman numeral as digit", "2026-02-0\xE2\x85\xA0", false},
                      PatternCase{&DATE_PATTERN, "five-digit year", "20260-02-03", false}));

INSTANTIATE_TEST_SUITE_P(
    ShortcutKey, Patterns,
    ::testing::Values(
        PatternCase{&SHORTCUT_KEY_PATTERN, "A", "A", true}, PatternCase{&SHORTCUT_KEY_PATTERN, "Z", "Z", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "0", "0", true}, PatternCase{&SHORTCUT_KEY_PATTERN, "9", "9", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "Space", "Space", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "F1", "F1", true}, PatternCase{&SHORTCUT_KEY_PATTERN, "F19", "F19", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "F24", "F24", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "Left", "Left", true},
        PatternCase{&SHORTCUT_KEY_PATTERN, "F25", "F25", false}, PatternCase{&SHORTCUT_KEY_PATTERN, "F0", "F0", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "F09", "F09", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "lower-case letter", "k", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "lower-case word", "space", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "two letters", "AB", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "non-ascii capital", "\xC3\x84", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "full-width capital", "\xEF\xBC\xA1", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "trailing newline", "K\n", false},
        PatternCase{&SHORTCUT_KEY_PATTERN, "empty", "", false}));

TEST(Patterns, CompileOnceWhenManyThreadsAskAtOnce) {
  // The first use of a pattern races here; every thread must see the same, working pattern.
  static constinit const Pattern fresh{"^[\\p{Nd}]{2}$"};
  std::vector<std::thread> threads;
  std::vector<int> answers(16, -1);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] { answers[i] = fresh.matches(i % 2 ? "42" : "4x") ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i % 2 ? 1 : 0);
}

struct TitleCase {
  std::string name;
  std::optional<json> value;            // nullopt: the member is absent
  std::optional<std::string> expected;  // nullopt: refused with the title text
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TaskTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TaskTitles, AreTrimmedAndCountedInCharacters) {
  const auto& c = GetParam();
  const auto result = validate_task_title(c.value ? &*c.value : nullptr);
  if (c.expected) {
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result.value(), *c.expected);
  } else {
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), "Enter a task of up to 500 characters.");
  }
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // one code point, four bytes

INSTANTIATE_TEST_SUITE_P(
    Titles, TaskTitles,
    ::testing::Values(TitleCase{"absent", std::nullopt, std::nullopt}, TitleCase{"null", json(nullptr), std::nullopt},
                      TitleCase{"number", json(42), std::nullopt}, TitleCase{"boolean", json(true), std::nullopt},
                      TitleCase{"object", json::object({{"title", "x"}}), std::nullopt},
                      TitleCase{"array", json::array({"x"}), std::nullopt}, TitleCase{"empty", json(""), std::nullopt},
                      TitleCase{"spaces only", json("    "), std::nullopt},
                      TitleCase{"unicode spaces only", json("\xE3\x80\x80\t\n\xC2\xA0"), std::nullopt},
                      TitleCase{"trimmed", json("  Buy milk \n"), std::string("Buy milk")},
                      TitleCase{"unicode spaces trimmed", json("\xC2\xA0Task\xE2\x80\x83"), std::string("Task")},
                      TitleCase{"inner spaces kept", json(" a  b "), std::string("a  b")},
                      TitleCase{"500 emoji", json(repeat(kEmoji, 500)), repeat(kEmoji, 500)},
                      TitleCase{"501 emoji", json(repeat(kEmoji, 501)), std::nullopt},
                      TitleCase{"500 letters inside spaces", json("   " + repeat("a", 500) + "   "), repeat("a", 500)},
                      TitleCase{"501 letters", json(repeat("a", 501)), std::nullopt},
                      TitleCase{"marks count as characters", json(repeat("e\xCC\x81", 251)), std::nullopt},
                      TitleCase{"zero width space is not white space", json("\xE2\x80\x8B"),
                                std::string("\xE2\x80\x8B")}));

TEST(TaskTitles, RefuseTextThatIsNotUtf8) {
  const json bad = std::string("ab\xFF");
  const auto result = validate_task_title(&bad);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kTitleError);
}

struct ShortcutCase {
  std::optional<std::string> input;
  std::optional<std::string> canonical;  // when accepted
  const char* error;                     // when refused
};

void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << (c.input ? *c.input : "<none>"); }

class Shortcuts : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(Shortcuts, AreCheckedAndPutInCanonicalOrder) {
  const auto& c = GetParam();
  const auto result = validate_shortcut(c.input ? std::optional<std::string_view>(*c.input) : std::nullopt);
  if (c.error == nullptr) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.canonical);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

const char* const kRule = "Use Ctrl, Alt, or Super with a letter, number, Space, arrow, or function key.";

INSTANTIATE_TEST_SUITE_P(Accepted, Shortcuts,
                         ::testing::Values(ShortcutCase{std::nullopt, std::nullopt, nullptr},
                                           ShortcutCase{"Control+Alt+Space", "Control+Alt+Space", nullptr},
                                           ShortcutCase{"Alt+Control+K", "Control+Alt+K", nullptr},
                                           ShortcutCase{"Command+Shift+F24", "Shift+Command+F24", nullptr},
                                           ShortcutCase{"Command+Shift+Alt+Control+Up", "Control+Alt+Shift+Command+Up",
                                                        nullptr},
                                           ShortcutCase{"Shift+Alt+7", "Alt+Shift+7", nullptr},
                                           ShortcutCase{"Command+F1", "Command+F1", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Refused, Shortcuts,
    ::testing::Values(ShortcutCase{"Shift+K", std::nullopt, kRule}, ShortcutCase{"K", std::nullopt, kRule},
                      ShortcutCase{"", std::nullopt, kRule}, ShortcutCase{"Control+Control+K", std::nullopt, kRule},
                      ShortcutCase{"Shift+Shift+K", std::nullopt, kRule},
                      ShortcutCase{"Control+k", std::nullopt, kRule}, ShortcutCase{"Control+F25", std::nullopt, kRule},
                      ShortcutCase{"Ctrl+K", std::nullopt, kRule}, ShortcutCase{"control+K", std::nullopt, kRule},
                      ShortcutCase{"Control +K", std::nullopt, kRule}, ShortcutCase{"Option+K", std::nullopt, kRule},
                      ShortcutCase{"Control+", std::nullopt, kRule}, ShortcutCase{"+K", std::nullopt, kRule},
                      ShortcutCase{"Control++K", std::nullopt, kRule}, ShortcutCase{"Control+K+L", std::nullopt, kRule},
                      ShortcutCase{"Control+K\n", std::nullopt, kRule},
                      ShortcutCase{repeat("Control+", 12) + "K", std::nullopt, kRule},  // 97 bytes: the rule's text
                      ShortcutCase{repeat("a", 101), std::nullopt, "Invalid shortcut"},
                      // 101 bytes that would otherwise be a duplicate modifier: the length wins.
                      ShortcutCase{repeat("Control+", 12) + "Alt+K", std::nullopt, "Invalid shortcut"}));

}  // namespace
}  // namespace quorv::security
