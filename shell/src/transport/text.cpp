/*
 * Checks and repairs UTF-8, decodes percent- and form-encoded text, folds ASCII case and trims
 * spaces and tabs. sequence_length holds the one UTF-8 rule that both is_valid_utf8 and
 * decode_utf8_lossy use: the first stops at the first malformed run, the second writes U+FFFD for
 * it and skips the `bad` bytes it reported. The decoders work on raw bytes and do not check that
 * their output is UTF-8.
 */
#include "transport/text.hpp"

#include <cstdint>

namespace quorv::transport {
namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 with `bad` set to the length of the
// maximal invalid subpart to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // The narrowed range applies to the second byte only: E0 needs A0..BF (no overlong forms), ED
  // stops at 9F (no surrogates), F0 needs 90..BF and F4 stops at 8F (nothing above U+10FFFF).
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes 80..BF begin no sequence; `bad` stays 1.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text is invalid; for "E2 82" at the end, the first pass
    // sets bad = 2 and the second returns here, so both bytes become one U+FFFD.
    if (i + k >= s.size()) return 0;
    const uint8_t t = b(i + k);
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    // The lead byte plus every continuation byte accepted so far.
    bad = k + 1;
  }
  return need + 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t bad;
    const size_t n = sequence_length(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t bad;
    const size_t n = sequence_length(s, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // `bad` is at least 1, so the loop always moves forward.
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound needs two characters after the '%': "%41" gives 'A', while a trailing "%4" is
    // copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // Any byte can come out here, including %00 and bytes that do not form valid UTF-8.
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string form_decode(std::string_view s) {
  // '+' is replaced before decoding, so "%2B" stays a literal '+' and does not become a space.
  std::string spaced(s);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return percent_decode(spaced);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_whitespace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace quorv::transport
