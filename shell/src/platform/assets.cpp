/*
 * Serves a web application embedded as brotli-compressed files, mapping request paths to assets. A
 * request path is percent-decoded, looked up exactly, then tried with the HTML fallbacks, and
 * decompressed into a response. HTML responses get the content security policy header, and every
 * served asset gets nosniff. The navigation check and the MIME table are standalone helpers with
 * no server state.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace quorv::platform {

AssetServer::AssetServer(std::span<const Asset> assets, std::string content_security_policy)
    : assets_(assets), csp_(std::move(content_security_policy)) {}

const Asset* AssetServer::find(std::string_view path) const {
  // Linear scan with an exact byte comparison; if two assets share a path, the first in the span
  // wins.
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const Asset& a) { return a.path == path; });
  return it == assets_.end() ? nullptr : &*it;
}

namespace {

// True only when the part after the last slash has a dot that is neither its first nor its last
// character: "/spa-assets/app.js" is true, while "/.hidden", "/notes." and "/settings" are false.
bool last_segment_has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

// Returns the digit value, or -1 for any character that is not a hex digit, which makes the caller
// reject the escape.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two characters after the percent sign: "%4" at the end fails because 0 + 2
    // >= 2, while "%41" decodes to "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]);
    const int lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // "%00" is refused so a decoded path can never carry an embedded NUL into the lookup.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

const Asset* AssetServer::resolve(std::string_view raw_path) const {
  auto decoded = percent_decode(raw_path);
  if (!decoded) return nullptr;
  // An empty path becomes "/", and a path without a leading slash gets one, so "settings" and
  // "/settings" resolve alike.
  std::string path = decoded->empty() ? "/" : *decoded;
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (const Asset* a = find(path)) return a;
  // "<path>.html", then "<path>/index.html", then the single document.
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Example: "/settings/" is trimmed to "/settings", then "/settings.html" and
  // "/settings/index.html" are tried, and with no extension it falls back to "/index.html"; the
  // root skips the ".html" step and tries "/index.html" directly.
  if (base != "/") {
    if (const Asset* a = find(base + ".html")) return a;
  }
  if (const Asset* a = find(base == "/" ? "/index.html" : base + "/index.html")) return a;
  // A missing script, style sheet or font must fail loudly, not load the document in its place.
  if (last_segment_has_extension(base)) return nullptr;
  return find("/index.html");
}

AssetResponse AssetServer::serve(std::string_view raw_path) const {
  const Asset* asset = resolve(raw_path);
  if (!asset) return AssetResponse{404, "text/plain; charset=utf-8", "Not found", {}};
  AssetResponse response;
  response.mime = std::string(asset->mime);
  // The body is sized to the recorded decompressed size first; out_size goes in as the buffer
  // capacity and comes back as the bytes written. An empty asset skips the decoder and is served
  // as an empty body.
  response.body.resize(asset->size);
  std::size_t out_size = asset->size;
  if (asset->size > 0) {
    const auto rc = BrotliDecoderDecompress(asset->compressed_size, asset->data, &out_size,
                                            reinterpret_cast<uint8_t*>(response.body.data()));
    // A decoder failure or a length that differs from the recorded size yields a 500, never a
    // partial body.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset->size) {
      return AssetResponse{500, "text/plain; charset=utf-8", "Corrupt embedded asset", {}};
    }
  }
  // Only responses whose MIME type starts with "text/html" get the policy header.
  if (response.mime.starts_with("text/html")) response.headers.emplace_back("Content-Security-Policy", csp_);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

bool navigation_allowed(std::string_view uri) {
  constexpr std::string_view kPrefix = "app://localhost/app";
  if (!uri.starts_with(kPrefix)) return false;
  if (uri.size() == kPrefix.size()) return true;
  const char next = uri[kPrefix.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string_view mime_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".icns", "image/icns"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The name must be longer than the extension, so a bare ".html" gets the octet-stream default;
    // ".mjs" and ".woff2" do not end with ".js" or ".woff", so the order of entries does not
    // matter.
    if (file_name.size() > ext.size() && file_name.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace quorv::platform
