#pragma once
// The embedded web application: files compressed with brotli at build time, served under the app
// scheme with the single-document fallback and the content security policy on HTML documents.
// Nothing here touches GTK, so the rules are unit-tested directly.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::platform {

struct Asset {
  std::string_view path;  // "/index.html", "/spa-assets/index-abc.js"
  std::string_view mime;
  const unsigned char* data;  // brotli stream
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class AssetServer {
 public:
  AssetServer(std::span<const Asset> assets, std::string content_security_policy);

  // Answers a request path (as it appears in the address, percent-encoded, without query).
  AssetResponse serve(std::string_view raw_path) const;

  // The asset a path resolves to, after the fallback; nothing means 404.
  const Asset* resolve(std::string_view raw_path) const;

 private:
  const Asset* find(std::string_view path) const;
  std::span<const Asset> assets_;
  std::string csp_;
};

// Decodes %XX escapes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The addresses a window may navigate to: app://localhost/app and everything under it.
bool navigation_allowed(std::string_view uri);

// The MIME type the build gives a file name.
std::string_view mime_for(std::string_view file_name);

}  // namespace quorv::platform
