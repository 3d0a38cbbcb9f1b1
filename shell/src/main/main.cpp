// The executable's entry. app_main lives here, beside the generated asset table it embeds, so the
// main library links into tests without the web build.
#include <cstdio>
#include <string>
#include <vector>

#include "main/app_main.hpp"
#include "core/config.hpp"

namespace quorv {

int app_main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // What an installed copy is, without starting it (the installer and packager ask).
  if (args.size() == 2 && args[1] == "--version") {
    const Config config = build_config();
    std::printf("%s %s\n", config.product_name.c_str(), config.version.c_str());
    return 0;
  }
  LaunchOptions options = parse_arguments(args);
#ifdef QUORV_E2E_API_ORIGIN
  // The end-to-end tests' build: the loopback dev service and its throwaway CA.
  options.trust_file = QUORV_E2E_TEST_CA;
  return run_app(QUORV_E2E_API_ORIGIN, options, embedded_assets());
#else
  options.trust_file = QUORV_TEST_CA;
  return run_app(QUORV_API_ORIGIN, options, embedded_assets());
#endif
}

}  // namespace quorv

int main(int argc, char** argv) { return quorv::app_main(argc, argv); }
