#pragma once
// Test support for the updater: a throwaway minisign key pair made with libsodium, signatures in
// the minisign file format, and small gzip-compressed tar archives built in memory.
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/minisign.hpp"

namespace quorv::test {

class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(id_.data(), id_.size());
  }

  // The key file's text, and the base64 of that text as the build settings carry it.
  std::string public_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id_.data()), id_.size());
    raw.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
    return "untrusted comment: minisign public key\n" + update::base64_encode(raw) + "\n";
  }
  std::string public_base64() const { return update::base64_encode(public_file()); }

  // A .minisig text. prehashed: the "ED" form that signs the BLAKE2b-512 of the content.
  std::string sign(const std::string& content, bool prehashed = true,
                   const std::string& trusted = "timestamp:1 file:quorvanel.tar.gz") const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_.data());
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                           sk_.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
    line.append(reinterpret_cast<const char*>(sig), sizeof sig);
    std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
    global_input += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk_.data());
    return "untrusted comment: signature from minisign secret key\n" + update::base64_encode(line) +
           "\ntrusted comment: " + trusted + "\n" +
           update::base64_encode(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
  // As the feed carries it, for the release of `version` (named in the trusted comment).
  std::string sign_base64(const std::string& content, const std::string& version) const {
    return update::base64_encode(sign(content, true, release_comment(version)));
  }
  static std::string release_comment(const std::string& version) {
    return "timestamp:1733011200\tfile:quorvanel-" + version + ".tar.gz\tversion:" + version;
  }

  void set_id(const std::array<unsigned char, 8>& id) { id_ = id; }
  const std::array<unsigned char, 8>& id() const { return id_; }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  std::array<unsigned char, 8> id_{};
};

struct TarEntry {
  std::string name;
  std::string content;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link (content = target), 'x' pax records
  unsigned mode = 0644;
  // The size written in the header when it differs from the content's (a pax size stands in for it).
  std::optional<std::size_t> header_size = std::nullopt;
};

// One pax record: "<length> <key>=<value>\n", the length counting itself.
inline std::string pax_record(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  std::size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

inline std::string tar_of(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    char h[512] = {};
    std::strncpy(h, e.name.c_str(), 100);
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0u);
    std::snprintf(h + 116, 8, "%07o", 0u);
    const std::size_t size = (e.type == '0' || e.type == 'x' || e.type == 'L') ? e.content.size() : 0;
    std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(e.header_size.value_or(size)));
    std::snprintf(h + 136, 12, "%011o", 0u);
    h[156] = e.type;
    if (e.type == '2') std::strncpy(h + 157, e.content.c_str(), 100);
    // Fixed-width tar fields: magic and version, deliberately without a terminator.
    static constexpr char kMagic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
    std::memcpy(h + 257, kMagic, sizeof kMagic);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h) sum += static_cast<unsigned char>(c);
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (size) {
      out += e.content;
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

inline std::string gzip_of(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string archive_of(const std::vector<TarEntry>& entries) { return gzip_of(tar_of(entries)); }

}  // namespace quorv::test
