/*
 * Holds the four shared PCRE2 patterns and the UTF-8 rules behind the title and shortcut checks.
 * Each Pattern compiles lazily in compiled(), and matches() runs it against the whole text.
 * next_scalar is the single UTF-8 decoder, used both by count_chars and by the trimming in
 * validate_task_title. validate_shortcut splits on '+', checks the modifiers against a fixed list
 * and the key against SHORTCUT_KEY_PATTERN, then rebuilds the text in the list's order.
 */
#include "security/validators.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorv::security {

// The macro opens a character class without closing it, so each use appends its own extra members
// and the ']'. For example, "-]" adds the hyphen and closes the class.
#define QUORV_WORD R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})"

constinit const Pattern SHORTCUT_KEY_PATTERN{R"(^(?:[A-Z0-9]|Space|F(?:[1-9]|1[0-9]|2[0-4])|Up|Down|Left|Right)$)"};
constinit const Pattern TOKEN_PATTERN{"^" QUORV_WORD "-]{43}$"};
constinit const Pattern DATE_PATTERN{R"(^\p{Nd}{4}-\p{Nd}{2}-\p{Nd}{2}$)"};
constinit const Pattern ID_PATTERN{"^" QUORV_WORD "-]{1,64}$"};

#undef QUORV_WORD

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// Decodes one scalar value at text[i]; advances i. Refuses overlong forms, surrogates and values
// above U+10FFFF, as a strict decoder must.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& i) {
  // The caller must ensure i < text.size(); the length check below covers only the continuation
  // bytes.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the sequence length and the smallest value that length may
  // encode. C3 A9 decodes to 0xE9. C0 80 decodes to 0, which is below 0x80 and so is refused as
  // overlong.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte of F8 or above cannot start a scalar.
    return std::nullopt;
  }
  if (i + len > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  // The Unicode White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

const void* Pattern::compiled() const {
  // std::call_once makes the first caller compile while any concurrent callers wait. A failed
  // compile leaves code_ null for good, and matches() then answers false every time.
  std::call_once(once_, [this] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  });
  return code_;
}

bool Pattern::matches(std::string_view text) const {
  const auto* code = static_cast<const pcre2_code*>(compiled());
  if (code == nullptr) return false;  // a pattern that does not compile matches nothing
  // Match data is created for each call, so concurrent matches on one Pattern share only the
  // compiled code.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return false;
  // Invalid UTF-8 makes pcre2_match answer an error code, which counts as no match.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr);
  if (rc < 0) return false;
  // Anchors cover the whole text; still make sure nothing was left over.
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return ovector[0] == 0 && ovector[1] == text.size();
}

// Empty text counts 0. The count rises once per decoded scalar, so the two-byte "é" counts 1.
std::optional<std::size_t> count_chars(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) {
    if (!next_scalar(utf8, i)) return std::nullopt;
  }
  return count;
}

Result<std::string> validate_task_title(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return fail(kTitleError);
  const auto& text = value->get_ref<const std::string&>();

  // Find the first and last characters that are not white space, counting as we go.
  std::size_t begin = text.size();
  // begin stays at text.size() until the first non-space scalar is found. end is the byte just
  // past the last non-space scalar.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const auto cp = next_scalar(text, i);
    if (!cp) return fail(kTitleError);
    if (!is_white_space(*cp)) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  // Empty text or text made only of white space leaves begin at text.size() and end at 0, so it
  // fails here.
  if (begin >= end) return fail(kTitleError);
  std::string trimmed = text.substr(begin, end - begin);
  // The count is of scalars, not bytes: 500 "é" characters (1000 bytes) pass, and 501 fail.
  const auto chars = count_chars(trimmed);
  if (!chars || *chars < 1 || *chars > kMaxTitleChars) return fail(kTitleError);
  return trimmed;
}

Result<std::optional<std::string>> validate_shortcut(std::optional<std::string_view> accelerator) {
  if (!accelerator) return std::optional<std::string>{};
  const std::string_view text = *accelerator;
  // The byte limit is checked before splitting, which bounds the work for any input.
  if (text.size() > kMaxShortcutBytes) return fail(kInvalidShortcut);

  // Splitting keeps empty pieces. "Control++" gives "Control", "" and "", and the empty modifier
  // piece then fails the lookup below.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (pieces.size() < 2) return fail(kShortcutRule);

  static constexpr std::array<std::string_view, 4> kOrder{"Control", "Alt", "Shift", "Command"};
  std::array<bool, 4> present{};
  // Every piece except the last must be a distinct name from kOrder, in any order. The comparison
  // is case-sensitive, so "control" fails.
  for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
    std::size_t k = 0;
    while (k < kOrder.size() && kOrder[k] != pieces[p]) ++k;
    if (k == kOrder.size() || present[k]) return fail(kShortcutRule);
    present[k] = true;
  }
  // Shift alone is not enough: Control, Alt or Command must also be present.
  if (!present[0] && !present[1] && !present[3]) return fail(kShortcutRule);
  const std::string_view key = pieces.back();
  if (!SHORTCUT_KEY_PATTERN.matches(key)) return fail(kShortcutRule);

  // The text is rebuilt from present, so "Shift+Control+K" comes back as "Control+Shift+K".
  std::string canonical;
  for (std::size_t k = 0; k < kOrder.size(); ++k) {
    if (!present[k]) continue;
    canonical.append(kOrder[k]);
    canonical.push_back('+');
  }
  canonical.append(key);
  return std::optional<std::string>{std::move(canonical)};
}

}  // namespace quorv::security
