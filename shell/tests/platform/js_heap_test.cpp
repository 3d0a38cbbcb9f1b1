// The JavaScript heap sizing the web processes inherit from the shell's environment.
#include "platform/js_heap.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace quorv::platform {
namespace {

TEST(JsHeap, WebProcessesInheritTheSizingUnlessTheUserSetTheirOwn) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the user's value, if any
    std::string after;
    bool set_here;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "402653184", true},
      {"the user's value", "1073741824", "1073741824", false},
      // Even an empty value is the user's choice (the engine then keeps its own sizing).
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      setenv(kJsHeapRamVariable, c.before->c_str(), 1);
    } else {
      unsetenv(kJsHeapRamVariable);
    }
    EXPECT_EQ(size_web_process_heaps(), c.set_here);
    EXPECT_EQ(web_process_heaps_sized_here(), c.set_here);
    const char* now = getenv(kJsHeapRamVariable);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), c.after);
  }
  unsetenv(kJsHeapRamVariable);
}

}  // namespace
}  // namespace quorv::platform
