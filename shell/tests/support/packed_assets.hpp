/*
 * Builds a table of brotli-compressed files for tests from (path, body) pairs. Each file is
 * compressed at quality 5 and appended to table, whose entries point into this object's own
 * storage. The uncompressed body stays available through content(), which throws std::out_of_range
 * for an unknown path. If a path is given twice, table gets two entries and content() returns the
 * later body.
 */
#pragma once
// A small web build for tests, compressed the way the build compresses the real one.
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.hpp"

namespace quorv::testing {

class PackedAssets {
 public:
  PackedAssets(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [path, body] : files) add(path, body);
  }
  // Copying is deleted because table holds pointers into packed_ and paths_. A copy would point at
  // the source's strings and dangle once the source is gone.
  PackedAssets(const PackedAssets&) = delete;
  PackedAssets& operator=(const PackedAssets&) = delete;

  std::vector<platform::Asset> table;
  std::string content(std::string_view path) const { return plain_.at(std::string(path)); }

 private:
  void add(const std::string& path, const std::string& body) {
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    // size starts as the buffer capacity, and BrotliEncoderCompress replaces it with the number of
    // bytes written, so the resize below trims out to the compressed data.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const uint8_t*>(body.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    packed_.push_back(std::move(out));
    paths_.push_back(path);
    plain_[path] = body;
    table.push_back(platform::Asset{paths_.back(), platform::mime_for(paths_.back()),
                                    reinterpret_cast<const unsigned char*>(packed_.back().data()),
                                    packed_.back().size(), body.size()});
  }
  std::deque<std::string> packed_, paths_;  // stable addresses for the table
  std::map<std::string, std::string> plain_;
};

}  // namespace quorv::testing
