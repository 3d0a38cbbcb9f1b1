/*
 * Table tests for the request checks in api_rules: the path rule, the per-method route list, body
 * validation, and the UTF-8 and percent-decoding helpers they use. Paths and routes run as
 * parameterised suites, and their PrintTo overloads name each failing case by its input. The path
 * rule is also compared with a node script over a fixed list, each ASCII character from 0x01 up,
 * and 3000 generated paths, so that it matches URL resolution. Every refusal must carry its fixed
 * error message.
 */
#include "transport/api_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "transport/text.hpp"

namespace quorv::transport {
namespace {

struct PathCase {
  std::string path;
  bool accepted;
};

// Dumps the path as a JSON string, so control characters appear escaped in test names.
void PrintTo(const PathCase& c, std::ostream* os) { *os << nlohmann::json(c.path).dump(); }

class ApiPathTable : public ::testing::TestWithParam<PathCase> {};

// Every refused path gives the same message, whatever the reason for the refusal.
TEST_P(ApiPathTable, AcceptsOnlyPlainPathsWithoutToken) {
  const auto& c = GetParam();
  const auto result = check_api_path(c.path);
  EXPECT_EQ(result.ok(), c.accepted) << c.path;
  if (!c.accepted) {
    EXPECT_EQ(result.error(), "Invalid API path");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ApiPathTable,
    ::testing::Values(PathCase{"/api/workspace", true}, PathCase{"api/workspace", false}, PathCase{"", false},
                      PathCase{"/api/./workspace", false}, PathCase{"/api/x/../workspace", false},
                      PathCase{"/api/%2e%2e/workspace", false}, PathCase{"/api/%2E/workspace", false},
                      PathCase{"/api/.%2e/workspace", false}, PathCase{"/api/workspace/..", false},
                      PathCase{"/api/workspace/.", false}, PathCase{"/api/.../workspace", true},
                      PathCase{"/api/.x", true}, PathCase{"//h/api/workspace", false},
                      PathCase{"https://h/api/workspace", false}, PathCase{"/\\h/api", false},
                      PathCase{"/api\\workspace", false}, PathCase{"/api/workspace#", false},
                      PathCase{"/api/workspace#top", false}, PathCase{"/api/work space", false},
                      PathCase{" /api", false}, PathCase{"/api\t/x", false}, PathCase{"/api/\xc3\xa9", false},
                      PathCase{"/api/%C3%A9", true}, PathCase{"/api/%zz", true}, PathCase{"/api/{x}", false},
                      PathCase{"/api/`", false}, PathCase{"/api/workspace?", true},
                      PathCase{"/api/workspace/changes?cursor=abc", true}, PathCase{"/api/workspace?token=1", false},
                      PathCase{"/api/workspace?a=1&token", false}, PathCase{"/api/workspace?%74oken=1", false},
                      PathCase{"/api/workspace?Token=1", true}, PathCase{"/api/workspace?x=token", true},
                      PathCase{"/api/workspace?to+ken=1", true}, PathCase{"/api/workspace?a='b'", false},
                      PathCase{"/api/workspace?a={b}", true}, PathCase{"/api/workspace?a=b c", false}));

struct RouteCase {
  std::string path;
  std::string method;
  bool permitted;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.method << " " << c.path; }

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, AdmitsListedMethodsOnly) {
  const auto& c = GetParam();
  // The method is compared exactly, so a lower-case "get" never matches.
  EXPECT_EQ(route_permitted(c.path, c.method), c.permitted) << c.method << " " << c.path;
}

// Used to build the routes that take an id.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTable,
    ::testing::Values(
        RouteCase{"/api/account/deletion", "POST", true}, RouteCase{"/api/account/deletion-status", "POST", true},
        RouteCase{"/api/account/deletion", "GET", false}, RouteCase{"/auth/session", "GET", true},
        RouteCase{"/auth/session", "POST", false}, RouteCase{"/auth/preferences", "PUT", true},
        RouteCase{"/auth/preferences", "DELETE", false}, RouteCase{"/auth/providers", "GET", true},
        RouteCase{"/auth/methods", "GET", true}, RouteCase{"/auth/methods/apple", "POST", true},
        RouteCase{"/auth/methods/github", "POST", false}, RouteCase{"/auth/email/verify", "POST", true},
        RouteCase{"/auth/email/request", "POST", false}, RouteCase{"/auth/google/start", "POST", false},
        RouteCase{"/auth/mcp/connections", "GET", false}, RouteCase{"/auth/logout", "POST", true},
        RouteCase{"/auth/logout", "GET", false}, RouteCase{"/api/workspace", "GET", true},
        RouteCase{"/api/workspace", "get", false}, RouteCase{"/api/workspace/", "GET", false},
        RouteCase{"/API/workspace", "GET", false}, RouteCase{"/api/workspace", "POST", false},
        RouteCase{"/api/workspace/changes", "GET", true}, RouteCase{"/api/workspace/sync/actions", "POST", true},
        RouteCase{"/api/workspace/actions", "POST", true}, RouteCase{"/api/labels", "POST", true},
        RouteCase{"/api/lists", "GET", true}, RouteCase{"/api/todos", "PUT", false},
        RouteCase{"/api/todos/" + kUuid, "PUT", true}, RouteCase{"/api/todos/" + kUuid, "DELETE", true},
        RouteCase{"/api/todos/" + kUuid, "GET", false}, RouteCase{"/api/todos/" + kUuid.substr(1), "PUT", false},
        RouteCase{"/api/todos/" + kUuid + "a", "PUT", false},
        RouteCase{"/api/todos/0F8FAD5B-d9cb-469f-a165-70867728950e", "PUT", false},
        RouteCase{"/api/lists/" + kUuid, "DELETE", true}, RouteCase{"/api/lists/" + kUuid, "PUT", false},
        RouteCase{"/api/labels/" + kUuid, "DELETE", false}));

struct BodyCase {
  const char* name;
  std::optional<std::string> body;
  std::string method;
  bool accepted;
};

TEST(ApiBody, SizeMethodAndJsonRules) {
  // A JSON text of exactly the limit: a string literal padded to size.
  const std::string at_limit = "\"" + std::string(kMaxRequestBody - 2, 'x') + "\"";
  // One byte over: L - 1 + 2 = L + 1, while at_limit has L - 2 + 2 = L bytes.
  const std::string over_limit = "\"" + std::string(kMaxRequestBody - 1, 'x') + "\"";
  const std::vector<BodyCase> cases = {
      {"absent on GET", std::nullopt, "GET", true},
      {"absent on POST", std::nullopt, "POST", true},
      {"at the limit", at_limit, "POST", true},
      {"one byte over", over_limit, "POST", false},
      {"any body on GET", "{}", "GET", false},
      {"null text", "null", "PUT", true},
      {"empty text", "", "POST", false},
      {"two values", "{} {}", "POST", false},
      {"truncated", "{\"a\":", "POST", false},
      {"lone surrogate", "\"\\ud800\"", "POST", false},
      {"deep nesting", std::string(10000, '[') + std::string(10000, ']'), "POST", true},
  };
  for (const auto& c : cases) {
    const auto r = check_api_body(c.body, c.method);
    EXPECT_EQ(r.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(r.error(), "Invalid API body") << c.name;
    }
  }
}

// The hand-written path rule must agree with a browser's URL resolution. Node's URL is the
// reference: a fixed table plus generated paths built from the characters that matter.
std::vector<bool> ask_oracle(const std::vector<std::string>& paths) {
  // Writes the paths to a temporary JSON file, runs the node script with its input and output sent
  // to files, and reads back an array of booleans. The script path is relative, so the test must
  // run from a directory where it resolves. Any failure returns an empty vector, which the test
  // reports as a size mismatch.
  const std::string in_file = ::testing::TempDir() + "/paths.json";
  const std::string out_file = ::testing::TempDir() + "/answers.json";
  std::ofstream(in_file) << nlohmann::json(paths).dump();
  const std::string cmd = "node support/transport/path_oracle.mjs < '" + in_file + "' > '" + out_file + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(out_file);
  // With exceptions turned off, bad JSON parses to a discarded value, which fails is_array and
  // falls through to the empty return.
  const auto answers = nlohmann::json::parse(in, nullptr, false);
  if (!answers.is_array()) return {};
  return answers.get<std::vector<bool>>();
}

TEST(ApiPathOracle, AgreesWithBrowserUrlResolution) {
  std::vector<std::string> paths = {"/api/workspace",
                                    "/api/./workspace",
                                    "/api/%2e%2e/workspace",
                                    "//h/api/workspace",
                                    "/api#x",
                                    "/api?token=1",
                                    "/api?%74oken=1",
                                    "/api?Token=1",
                                    "/api?a&&token=",
                                    "/api?%74%6F%6B%65%6E",
                                    "/a?b?token=1",
                                    "/a/%2E%2E",
                                    "/a/..;/b",
                                    "/a/%2e/",
                                    "/",
                                    "/?",
                                    "/ä",
                                    "/a?ä",
                                    "/a|b^c"};
  // Every printable ASCII character and a few others, alone in the path and in the query.
  for (int c = 0x01; c < 0x80; ++c) {
    // Each character is placed between two letters, once in the path and once in the query,
    // because the rules differ between the two.
    paths.push_back(std::string("/a") + static_cast<char>(c) + "b");
    paths.push_back(std::string("/a?x") + static_cast<char>(c) + "y");
  }
  // A fixed seed, so every run generates the same 3000 paths and a failure can be repeated.
  std::mt19937 rng(20261212);
  const std::array<std::string, 16> parts = {"/", ".",     "..", "%2e", "%2E", "?",  "#", "&",
                                             "=", "token", "t",  "%74", "+",   "\\", "a", " "};
  for (int i = 0; i < 3000; ++i) {
    std::string p = "/";
    // Each generated path is "/" followed by between 1 and 7 parts chosen from the table.
    const int n = 1 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) p += parts[rng() % parts.size()];
    paths.push_back(p);
  }
  const auto answers = ask_oracle(paths);
  // Empty answers mean node could not be run or wrote no array.
  ASSERT_EQ(answers.size(), paths.size()) << "node did not answer";
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(check_api_path(paths[i]).ok(), answers[i]) << "path: " << nlohmann::json(paths[i]).dump();
  }
}

struct Utf8Case {
  std::string in;
  std::string out;
};

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
  const std::vector<Utf8Case> cases = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},                              // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: each byte
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
    // is_valid_utf8 must be true exactly when lossy decoding leaves the input unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(PercentDecode, DecodesEscapesAndKeepsBrokenOnes) {
  EXPECT_EQ(percent_decode("a%2Fb"), "a/b");
  // A broken escape, including a truncated one at the end, is kept as text.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // Decoding is done once: %25 becomes % and %32 becomes 2, and the resulting "%2" is not decoded
  // again.
  EXPECT_EQ(percent_decode("%25%32"), "%2");
  // form_decode turns + into a space before decoding escapes, so an escaped + stays a plus sign.
  EXPECT_EQ(form_decode("a+b%2B"), "a b+");
}

}  // namespace
}  // namespace quorv::transport
