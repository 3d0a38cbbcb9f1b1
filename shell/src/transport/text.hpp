#pragma once
// Byte-level text helpers shared by the jar, the path rule and the reply decoding.
#include <string>
#include <string_view>

namespace quorv::transport {

bool is_valid_utf8(std::string_view bytes);
// Malformed sequences become U+FFFD, one per maximal invalid subpart (as WHATWG decoders do).
std::string decode_utf8_lossy(std::string_view bytes);
// %XX escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);
// application/x-www-form-urlencoded: "+" is a space, then percent escapes.
std::string form_decode(std::string_view text);
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim_whitespace(std::string_view text);  // space and horizontal tab

}  // namespace quorv::transport
