/*
 * Checks minisign signatures with libsodium and reads the version named in a signature's trusted
 * comment. Keys and signatures arrive as minisign file text or as the base64 of that text;
 * file_text, trim and lines_of turn either into lines, and base64_decode turns lines into bytes.
 * verified_comment checks the signature over the content and then the global signature over the
 * trusted comment, and verify_signature and verify_release build on it, the latter also requiring
 * the comment's version field to match.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace quorv::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init is called once through a function-local static; a negative result means the
  // library cannot be used.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The text itself when it is already a minisign file, else the text its base64 decodes to.
Result<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return decoded;
  if (!std::string_view(*decoded).starts_with(kUntrusted)) return fail("not a minisign file");
  return decoded;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  if (!sodium_ready()) return {};
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length includes a terminating NUL, which the resize below removes.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return fail("no crypto library");
  text = trim(text);
  // Every 4 characters give at most 3 bytes; 56 characters fit in the 42 + 3 = 45 bytes reserved.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid base64");
  }
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string line(trim(text));
  // A key given as its file (or the base64 of the file) carries the key on its second line.
  if (!std::string_view(line).starts_with(kUntrusted)) {
    // A line decoding to 42 bytes is taken as the bare key; otherwise it is tried as the base64 of
    // a key file, and left as it is when neither fits.
    if (auto bytes = base64_decode(line); bytes && bytes->size() == 42) {
      // the bare key line
    } else if (auto file = file_text(line); file) {
      line = *file;
    }
  }
  if (std::string_view(line).starts_with(kUntrusted)) {
    const auto lines = lines_of(line);
    if (lines.size() < 2) return fail("invalid public key");
    line = std::string(trim(lines[1]));
  }
  auto bytes = base64_decode(line);
  // The key is 42 bytes: the two-byte algorithm "Ed", an eight-byte key id and the 32-byte Ed25519
  // public key.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) return fail("invalid public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<std::string> verified_comment(std::string_view content, std::string_view signature_text, const PublicKey& key) {
  if (!sodium_ready()) return fail("no crypto library");
  auto file = file_text(signature_text);
  if (!file) return fail("invalid signature");
  const auto lines = lines_of(*file);
  // A signature file has four lines: the untrusted comment, the signature, the trusted comment and
  // the global signature.
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return fail("invalid signature");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The signature decodes to 74 bytes: two for the algorithm, eight of key id and 64 of Ed25519
  // signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) return fail("invalid signature");
  const std::string_view algorithm(sig->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("unsupported signature algorithm");
  // Comparing key ids first gives a distinct error for a file signed with another key.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return fail("signed with another key");
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int checked = -1;
  // "ED" signs the 64-byte BLAKE2b hash of the content, computed here with crypto_generichash,
  // while "Ed" signs the content itself.
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    checked = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(content.data()),
                                          content.size(), key.key.data());
  }
  if (checked != 0) return fail("signature does not match");

  // The trusted comment is bound to the signature by the global signature.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  // The global signature covers the 64 signature bytes followed by the trusted comment text after
  // its prefix.
  signed_comment.append(lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("trusted comment does not match");
  }
  return std::string(lines[2].substr(kTrusted.size()));
}

Result<void> verify_signature(std::string_view content, std::string_view signature_text, const PublicKey& key) {
  auto comment = verified_comment(content, signature_text, key);
  if (!comment) return fail(comment.error());
  return {};
}

Result<void> verify_signature(std::string_view content, std::string_view signature_text, std::string_view key_text) {
  auto key = parse_public_key(key_text);
  if (!key) return fail(key.error());
  return verify_signature(content, signature_text, *key);
}

// Splits on spaces and tabs and looks for a "version:" field: in "file:x version:1.4.0" it finds
// "1.4.0"; no field, two of them or an empty one gives nothing.
std::optional<std::string> comment_version(std::string_view comment) {
  std::optional<std::string> found;
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const auto field = comment.substr(0, end);
    if (field.starts_with("version:")) {
      // Two version fields name no single version.
      if (found) return std::nullopt;
      found = std::string(field.substr(8));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

Result<void> verify_release(std::string_view content, std::string_view signature_text, std::string_view key_text,
                            std::string_view version) {
  auto key = parse_public_key(key_text);
  if (!key) return fail(key.error());
  auto comment = verified_comment(content, signature_text, *key);
  if (!comment) return fail(comment.error());
  // The comment is covered by the signature; the file name and the feed are not, so the version
  // a release is installed as comes from here.
  if (comment_version(*comment) != version) return fail("the signature is for another version");
  return {};
}

}  // namespace quorv::update
