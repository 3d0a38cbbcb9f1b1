#pragma once
// The compiled-in configuration: everything the shell knows at build time. Nothing of it is read
// from disk at run time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorv {

// A validated https origin: scheme, host and, only when it is not 443, a port.
struct ApiOrigin {
  std::string text;  // exactly as configured, e.g. "https://api.quorvanel.app"
  std::string host;
  std::optional<std::uint16_t> port;
};

inline constexpr const char* kInvalidApiOrigin = "Invalid desktop API origin";

// Accepts the text only when it is an https URL that equals its own origin serialisation.
Result<ApiOrigin> check_api_origin(std::string_view text);

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  std::string deep_link_scheme;
  std::string updater_public_key;  // minisign public key, base64 text
  std::string updater_endpoint;
  std::vector<std::string> windows;             // labels the permission list covers
  std::vector<std::string> framework_commands;  // what the pages may call of the framework itself
};

// The values set at build time (CMake options) and the fixed ones.
Config build_config();

// The content security policy, directives in order, separated by "; ".
std::string content_security_policy();

// Runs build on a named thread with an 8 MiB stack and waits for it. Failure texts are the ones
// the process stops with.
inline constexpr const char* kThreadFailure = "unable to create thread with 8MiB stack";
inline constexpr const char* kConfigPanicked = "generated context panicked during creation";
Result<Config> build_config_on_large_stack(const std::function<Config()>& build);

}  // namespace quorv
