// The JavaScript heap sizing the web processes inherit from the shell's environment.
#include "platform/js_heap.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "support/environment.hpp"

namespace quorv::platform {
namespace {

TEST(JsHeap, WebProcessesInheritTheSizingUnlessTheUserSetTheirOwn) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the value inherited, if any
    std::optional<std::string> marker;  // what an earlier shell of ours said it set, if any
    std::string after;
    bool set_here;
  };
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt, "402653184", true},
      {"the user's value", "1073741824", std::nullopt, "1073741824", false},
      // Even an empty value is the user's choice (the engine then keeps its own sizing).
      {"empty", "", std::nullopt, "", false},
      // Relaunched by an earlier version of ours after an update: its figure is replaced.
      {"an earlier shell's value", "1073741824", "1073741824", "402653184", true},
      // The user changed the value after ours was recorded: theirs wins.
      {"the user's value over ours", "536870912", "402653184", "536870912", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorv::testing::set_environment(kJsHeapRamVariable, c.before);
    quorv::testing::set_environment(kJsHeapMarkerVariable, c.marker);
    EXPECT_EQ(size_web_process_heaps(), c.set_here);
    EXPECT_EQ(web_process_heaps_sized_here(), c.set_here);
    const char* now = getenv(kJsHeapRamVariable);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), c.after);
    // A shell it starts can tell the value is ours only when it was set here.
    const char* marker = getenv(kJsHeapMarkerVariable);
    EXPECT_EQ(marker != nullptr && c.after == marker, c.set_here);
  }
  unsetenv(kJsHeapRamVariable);
  unsetenv(kJsHeapMarkerVariable);
}

}  // namespace
}  // namespace quorv::platform
