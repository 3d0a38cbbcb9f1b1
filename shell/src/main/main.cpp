// The executable's entry. app_main lives here, beside the generated asset table it embeds, so the
// main library links into tests without the web build.
#include <string>
#include <vector>

#include "main/app_main.hpp"

namespace quorv {

int app_main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return run_app(QUORV_API_ORIGIN, parse_arguments(args), embedded_assets());
}

}  // namespace quorv

int main(int argc, char** argv) { return quorv::app_main(argc, argv); }
