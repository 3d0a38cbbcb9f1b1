#pragma once
// Signature checks of update archives in the minisign format, with libsodium's Ed25519. A key or
// signature may be given as its file text or as the base64 of that text (how the feed and the
// build settings carry them).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view text);

// Checks the archive against the signature: the key id, the signature of the content (plain "Ed"
// or prehashed "ED") and the global signature over the trusted comment. Fails with a short
// reason, never with the content.
Result<void> verify_signature(std::string_view content, std::string_view signature_text, const PublicKey& key);
Result<void> verify_signature(std::string_view content, std::string_view signature_text, std::string_view key_text);

// The signed trusted comment, once content, key and both signatures verify.
Result<std::string> verified_comment(std::string_view content, std::string_view signature_text, const PublicKey& key);

// The version a trusted comment names: its one "version:<v>" field among fields separated by
// spaces or tabs ("timestamp:1733011200\tfile:quorvanel-1.5.0.tar.gz\tversion:1.5.0").
std::optional<std::string> comment_version(std::string_view comment);

// A release archive: verifies as above and its trusted comment names exactly `version`.
Result<void> verify_release(std::string_view content, std::string_view signature_text, std::string_view key_text,
                            std::string_view version);

// Standard base64 (with padding), as minisign writes it.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace quorv::update
