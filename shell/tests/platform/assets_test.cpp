/*
 * Tests the server that maps request paths to packed web files, along with the navigation filter
 * and the lookup from file extension to type. Each server test builds an AssetServer over an asset
 * table and a policy string, calls serve, and checks the status, body, type and headers of the
 * response. The fallback table sends extensionless paths to a matching .html file, to a folder
 * index or to the root document. Paths with an extension that name no file, bad percent escapes
 * and an encoded NUL get 404.
 */
#include "platform/assets.hpp"

#include "support/packed_assets.hpp"

#include <gtest/gtest.h>

using quorv::platform::Asset;
using quorv::platform::AssetServer;

namespace {

// A small web build of every kind of file the server meets.
class Fixture : public quorv::testing::PackedAssets {
 public:
  // Entries are keyed by request path. The woff2 body is built with an explicit length of 7 so its
  // NUL bytes stay in the string, and empty.txt checks that a zero-length body is still served.
  Fixture()
      : PackedAssets({{"/index.html", "<!doctype html><title>doc</title>"},
                      {"/about.html", "<p>about</p>"},
                      {"/guide/index.html", "<p>guide</p>"},
                      {"/spa-assets/index-abc.js", "console.log(1)"},
                      {"/spa-public/fonts/inter.woff2", std::string("\0\1\2woff", 7)},
                      {"/spa-public/appearance.js", "void 0"},
                      {"/spa-public/empty.txt", ""}}) {}
};

// The tests expect this string verbatim on HTML documents and absent from every other response.
constexpr const char* kCsp = "default-src 'none'; script-src 'self'";

// Returns the value of the first header whose name matches exactly, case included, or an empty
// string, so a missing header and an empty one compare the same.
std::string header(const quorv::platform::AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

}  // namespace

struct FallbackCase {
  const char* request;
  // A nullptr here means the request must get a 404.
  const char* served;  // nullptr: 404
};

class AssetFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(AssetFallback, ResolvesThePathToTheRightFile) {
  Fixture fx;
  AssetServer server(fx.table, kCsp);
  const auto& c = GetParam();
  const auto response = server.serve(c.request);
  if (!c.served) {
    EXPECT_EQ(response.status, 404) << c.request;
    // A 404 must carry no policy header.
    EXPECT_EQ(header(response, "Content-Security-Policy"), "");
    return;
  }
  EXPECT_EQ(response.status, 200) << c.request;
  // The body must equal the text the fixture was given for that path.
  EXPECT_EQ(response.body, fx.content(c.served)) << c.request;
}

// For example, "/guide/" finds guide/index.html but "/app/settings/" falls back to /index.html.
// "%61" decodes to 'a', so index-%61bc.js names the packed index-abc.js.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetFallback,
    ::testing::Values(FallbackCase{"/", "/index.html"}, FallbackCase{"", "/index.html"},
                      FallbackCase{"/app", "/index.html"}, FallbackCase{"/app/settings", "/index.html"},
                      FallbackCase{"/app/quick-add", "/index.html"}, FallbackCase{"/app/settings/", "/index.html"},
                      FallbackCase{"/about", "/about.html"}, FallbackCase{"/guide", "/guide/index.html"},
                      FallbackCase{"/guide/", "/guide/index.html"},
                      FallbackCase{"/spa-assets/index-abc.js", "/spa-assets/index-abc.js"},
                      FallbackCase{"/spa-public/appearance.js", "/spa-public/appearance.js"},
                      FallbackCase{"/spa-public/fonts/inter.woff2", "/spa-public/fonts/inter.woff2"},
                      FallbackCase{"/spa-public/empty.txt", "/spa-public/empty.txt"},
                      FallbackCase{"/spa-assets/index-%61bc.js", "/spa-assets/index-abc.js"},
                      // A missing file with an extension is a 404, never the document.
                      FallbackCase{"/spa-assets/missing.js", nullptr},
                      FallbackCase{"/spa-public/fonts/missing.woff2", nullptr}, FallbackCase{"/app/logo.png", nullptr},
                      // Malformed escapes and encoded NUL name nothing.
                      FallbackCase{"/app/%zz", nullptr}, FallbackCase{"/app/%00", nullptr},
                      FallbackCase{"/app/%4", nullptr}));

TEST(AssetServer, PolicyHeaderOnHtmlDocumentsOnlyWithTheirTypes) {
  Fixture fx;
  AssetServer server(fx.table, kCsp);
  // This path reaches the document by fallback, yet it still gets the HTML type and the policy.
  const auto doc = server.serve("/app/settings");
  EXPECT_EQ(doc.mime, "text/html; charset=utf-8");
  EXPECT_EQ(header(doc, "Content-Security-Policy"), kCsp);
  const auto script = server.serve("/spa-assets/index-abc.js");
  EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");
  EXPECT_EQ(header(script, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(server.serve("/spa-public/fonts/inter.woff2").mime, "font/woff2");
}

TEST(AssetServer, CorruptCompressedDataIsAServerErrorNotGarbage) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  // Four 0xff bytes are stored as the document's data, and serving it by fallback must fail with a
  // 500.
  std::vector<Asset> table{Asset{"/index.html", "text/html; charset=utf-8", junk, sizeof junk, 100}};
  AssetServer server(table, kCsp);
  EXPECT_EQ(server.serve("/app").status, 500);
}

TEST(AssetServer, WithoutADocumentEveryPathIsMissing) {
  // With an empty table there is no document to fall back to, so even /app is missing.
  AssetServer server({}, kCsp);
  EXPECT_EQ(server.serve("/app").status, 404);
}

struct NavCase {
  const char* uri;
  bool allowed;
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, HeldToTheApplicationAddresses) {
  EXPECT_EQ(quorv::platform::navigation_allowed(GetParam().uri), GetParam().allowed) << GetParam().uri;
}

// Only the lowercase app scheme with host exactly localhost and a path of /app or below it is
// allowed. A query or fragment is kept, while /apple shows the match ends at a segment boundary.
INSTANTIATE_TEST_SUITE_P(Uris, Navigation,
                         ::testing::Values(NavCase{"app://localhost/app", true},
                                           NavCase{"app://localhost/app/settings", true},
                                           NavCase{"app://localhost/app?x=1", true},
                                           NavCase{"app://localhost/app#top", true},
                                           NavCase{"app://localhost/apple", false}, NavCase{"app://localhost/", false},
                                           NavCase{"app://localhost.evil/app", false}, NavCase{"app://evil/app", false},
                                           NavCase{"https://localhost/app", false}, NavCase{"about:blank", false},
                                           NavCase{"APP://localhost/app", false}, NavCase{"", false}));

TEST(MimeFor, KnownAndUnknownExtensions) {
  EXPECT_EQ(quorv::platform::mime_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(quorv::platform::mime_for("a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(quorv::platform::mime_for("LICENSE"), "application/octet-stream");
  // A name that is only a dot and an extension counts as having no known extension.
  EXPECT_EQ(quorv::platform::mime_for(".js"), "application/octet-stream");
}
