/*
 * Checks minisign handling of public keys in three textual forms, detached signatures,
 * release-to-version binding and the compiled-in updater key. Keys and signatures come from
 * MinisignKey, which makes a fresh random key pair and key id per instance. Public keys are passed
 * as the base64 of the key file, the form the build settings carry. verify_release is expected to
 * require a valid signature and, on top of that, a trusted comment naming exactly the announced
 * version.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "update/signing.hpp"

namespace {

using quorv::test::MinisignKey;
using quorv::update::verify_signature;

// Contains control bytes, so verification is exercised on binary data, not only printable text.
const std::string kContent = "archive bytes \x01\x02 of version 1.4.0";

TEST(Minisign, KeyIsReadFromEachFormItMayBeGivenIn) {
  MinisignKey key;
  const std::string file = key.public_file();
  // The bare key line is the 56 base64 characters after the first newline. They encode 2 + 8 + 32
  // = 42 raw bytes, and 42 / 3 * 4 = 56.
  const std::string line = file.substr(file.find('\n') + 1, 56);
  for (const auto& text : {file, key.public_base64(), line}) {
    auto parsed = quorv::update::parse_public_key(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(0, std::memcmp(parsed->key_id.data(), key.id().data(), 8));
  }
  // Refused inputs are empty text, non-base64 text, a key file whose key line decodes to only a
  // few bytes, and 42 bytes of the right length whose leading bytes are not "Ed".
  for (const std::string& bad :
       std::vector<std::string>{"", "not base64 !!", quorv::update::base64_encode("untrusted comment: x\nAAAA\n"),
                                quorv::update::base64_encode(std::string(42, 'x'))}) {
    EXPECT_FALSE(quorv::update::parse_public_key(bad)) << bad;
  }
}

TEST(Minisign, SignaturesVerifyOnlyForTheSignedContentAndKey) {
  MinisignKey key;
  MinisignKey other;
  // Shares key's id but not its secret, so only the signature check itself can reject its
  // signatures, not an id mismatch.
  MinisignKey same_id_other_secret;
  same_id_other_secret.set_id(key.id());

  std::string tampered_comment = key.sign(kContent);
  // The global signature covers the signature bytes plus the trusted comment text, so changing the
  // timestamp must break verification.
  tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
  std::string truncated = key.sign(kContent);
  // Cuts the text just before "trusted comment:", dropping both the comment and the global
  // signature.
  truncated.resize(truncated.find("trusted comment:"));

  struct Case {
    const char* name;
    std::string content;
    std::string signature;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"prehashed signature", kContent, key.sign(kContent, true), true},
      {"plain signature", kContent, key.sign(kContent, false), true},
      {"base64 of the signature file", kContent, key.sign_base64(kContent, "1.4.0"), true},
      {"empty content signed", "", key.sign(""), true},
      {"content changed by one byte", kContent + "x", key.sign(kContent), false},
      {"empty content, signature of other content", "", key.sign(kContent), false},
      {"another key's signature", kContent, other.sign(kContent), false},
      {"same key id, another secret key", kContent, same_id_other_secret.sign(kContent), false},
      {"trusted comment altered", kContent, tampered_comment, false},
      {"global signature missing", kContent, truncated, false},
      {"not a signature", kContent, "hello", false},
      {"empty signature", kContent, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(verify_signature(c.content, c.signature, key.public_base64())), c.ok) << c.name;
  }
}

// A feed host can name any version; only the signed comment binds an archive to one.
TEST(Minisign, AReleaseVerifiesOnlyAsTheVersionItsTrustedCommentNames) {
  MinisignKey key;
  const auto signed_with = [&](const std::string& comment) { return key.sign(kContent, true, comment); };
  struct Case {
    const char* name;
    std::string signature;
    std::string announced;
    bool ok;
  };
  // The announced version must equal the value of exactly one whole tab- or space-separated
  // "version:" field. A longer version with the same prefix, a missing, empty or repeated field,
  // or the text inside another field's value all fail.
  const std::vector<Case> cases = {
      {"names the announced version", key.sign_base64(kContent, "1.5.0"), "1.5.0", true},
      {"space-separated fields", signed_with("timestamp:1 version:2.0.0-beta.1 file:q.tar.gz"), "2.0.0-beta.1", true},
      {"signed for 1.2.0, announced as 1.5.0", key.sign_base64(kContent, "1.2.0"), "1.5.0", false},
      {"a longer version that starts alike", key.sign_base64(kContent, "1.5.0.1"), "1.5.0", false},
      {"no version field", signed_with("timestamp:1\tfile:quorvanel.tar.gz"), "1.5.0", false},
      {"an empty version field", signed_with("timestamp:1\tversion:"), "", false},
      {"two version fields", signed_with("version:1.5.0\tversion:1.2.0"), "1.5.0", false},
      {"the version only inside another field", signed_with("file:version:1.5.0"), "1.5.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(quorv::update::verify_release(kContent, c.signature, key.public_base64(), c.announced)),
              c.ok)
        << c.name;
  }
  // The version check comes on top of the signature, never instead of it.
  EXPECT_FALSE(
      quorv::update::verify_release(kContent + "x", key.sign_base64(kContent, "1.5.0"), key.public_base64(), "1.5.0"));
  // A fresh key's signature fails even though its comment names the announced version.
  EXPECT_FALSE(quorv::update::verify_release(kContent, MinisignKey().sign_base64(kContent, "1.5.0"),
                                             key.public_base64(), "1.5.0"));
}

TEST(Minisign, AnInvalidPublicKeyVerifiesNothing) {
  MinisignKey key;
  // Empty text and a three-character fragment do not parse as keys, so verification fails whatever
  // the signature.
  EXPECT_FALSE(verify_signature(kContent, key.sign(kContent), ""));
  EXPECT_FALSE(verify_signature(kContent, key.sign(kContent), "RWQ"));
}

}  // namespace

namespace {

// The key the application is built with reads as the key its file's comment names (minisign shows
// the id as a little-endian number).
TEST(Minisign, TheCompiledInKeyIsReadable) {
  // The key comes from a build-time macro holding the base64 of the key file. An empty value means
  // the build has no key, and the test is skipped.
  const std::string configured = QUORV_UPDATER_PUBLIC_KEY;
  if (configured.empty()) GTEST_SKIP() << "built without an updater key";
  auto key = quorv::update::parse_public_key(configured);
  ASSERT_TRUE(key);
  auto file = quorv::update::base64_decode(configured);
  ASSERT_TRUE(file);
  // The id is the last space-separated word of the comment line: rfind searches back from the
  // first newline to the space before it, and 16 hex digits follow.
  const auto named = file->substr(file->rfind(' ', file->find('\n')) + 1, 16);
  char shown[17] = {};
  // Prints key_id from the last byte to the first in uppercase hex, so bytes 01 02 … 08 show as
  // "0807060504030201".
  for (int i = 0; i < 8; ++i) std::snprintf(shown + static_cast<std::ptrdiff_t>(2 * i), 3, "%02X", key->key_id[7 - i]);
  EXPECT_EQ(std::string(shown), named);
}

}  // namespace
