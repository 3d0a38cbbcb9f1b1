#pragma once
// Process entry: checks the API origin, builds the compiled-in configuration, assembles the
// desktop application and hands the main thread to the event loop.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "platform/assets.hpp"

namespace quorv {

struct LaunchOptions {
  bool automation = false;             // driven by WebKitWebDriver: automation allowed, not single-instance
  bool single_instance = false;        // "--single-instance": stay the one instance even when driven
  std::vector<std::string> addresses;  // the arguments that are not options: addresses to open
  std::string trust_file;              // the extra CA of a test build, compiled in (never from the command line)
};

LaunchOptions parse_arguments(const std::vector<std::string>& args);

// The exit status of a start-up that stops before the event loop.
inline constexpr int kStartupFailureStatus = 101;

// Everything of app_main but the compiled-in inputs, so the stop paths can be exercised.
int run_app(std::string_view api_origin_text, const LaunchOptions& options, std::span<const platform::Asset> assets);

int app_main(int argc, char** argv);

// The embedded web application (generated at build time into the executable).
std::span<const platform::Asset> embedded_assets();

}  // namespace quorv
