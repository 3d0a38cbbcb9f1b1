#pragma once
// A process environment variable as a test case gives it: a value, or none at all.
#include <stdlib.h>

#include <optional>
#include <string>

namespace quorv::testing {

inline void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace quorv::testing
