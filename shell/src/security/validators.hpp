#pragma once
// Validation shared by the commands: four fixed patterns, the task-title rule and the shortcut rule
// with its canonical accelerator text. Everything here only answers; nothing changes state.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"

namespace quorv::security {

// A regular expression compiled on first use (once, whichever thread asks first) and then shared
// read-only for the life of the process. Matching is whole-text, Unicode-aware and counts
// characters, not bytes; text that is not valid UTF-8 never matches.
class Pattern {
 public:
  constexpr explicit Pattern(const char* source) : source_(source) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool matches(std::string_view text) const;
  const char* source() const { return source_; }

 private:
  const void* compiled() const;

  const char* source_;
  mutable std::once_flag once_;
  mutable const void* code_ = nullptr;  // pcre2_code_8*, intentionally never freed
};

// A word character is any alphabetic character, combining mark, decimal digit or connector
// punctuation of any script, or a join control; a digit is any decimal digit. The classes are
// spelled out because PCRE2's own \w and \d (with UCP) also take other numerals such as "½".
// "$" is compiled to match only at the very end, so a trailing line break fails.
extern constinit const Pattern SHORTCUT_KEY_PATTERN;  // a shortcut's key: A-Z, 0-9, Space, F1-F24, arrows
extern constinit const Pattern TOKEN_PATTERN;         // exactly 43 word characters or hyphens
extern constinit const Pattern DATE_PATTERN;          // dddd-dd-dd in any script's digits (shape only)
extern constinit const Pattern ID_PATTERN;            // 1 to 64 word characters or hyphens

inline constexpr const char* kTitleError = "Enter a task of up to 500 characters.";
inline constexpr const char* kInvalidShortcut = "Invalid shortcut";
inline constexpr const char* kShortcutRule =
    "Use Ctrl, Alt, or Super with a letter, number, Space, arrow, or function key.";
inline constexpr const char* kDefaultShortcut = "Control+Alt+Space";

inline constexpr std::size_t kMaxTitleChars = 500;
inline constexpr std::size_t kMaxShortcutBytes = 100;

// value: the JSON member as received, nullptr when absent. Answers the title without its leading
// and trailing Unicode white space; it must then hold 1 to 500 characters.
Result<std::string> validate_task_title(const nlohmann::json* value);

// No accelerator answers no accelerator (no global shortcut). Otherwise answers the canonical form:
// the modifiers in the order Control, Alt, Shift, Command, then the key, joined with "+".
Result<std::optional<std::string>> validate_shortcut(std::optional<std::string_view> accelerator);

// Number of Unicode scalar values in valid UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::size_t> count_chars(std::string_view utf8);

}  // namespace quorv::security
