#include "platform/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/environment.hpp"

namespace fs = std::filesystem;
using quorv::platform::has_render_node;

TEST(Rendering, AGpuIsARenderNodeInTheDriFolder) {
  char tmpl[] = "/tmp/quorv-dri-XXXXXX";
  const fs::path dri = mkdtemp(tmpl);
  EXPECT_FALSE(has_render_node(dri / "missing"));
  EXPECT_FALSE(has_render_node(dri));
  // A display-only card (or a software device node) is not a render node.
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(has_render_node(dri));
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dri));
  fs::remove_all(dri);
}

TEST(Rendering, WithoutAGpuWebProcessesSkipGpuBuffersUnlessTheUserChoseOtherwise) {
  using quorv::platform::gpu_buffers_turned_off_here;
  using quorv::platform::kGpuBuffersMarkerVariable;
  using quorv::platform::kGpuBuffersVariable;
  using quorv::platform::turn_off_gpu_buffers_without_gpu;
  char tmpl[] = "/tmp/quorv-dri-XXXXXX";
  const fs::path without = mkdtemp(tmpl);
  const fs::path with = without / "gpu";
  fs::create_directories(with);
  std::ofstream(with / "renderD128").put('x');
  struct Case {
    const char* name;
    bool gpu;
    std::optional<std::string> before;  // the value inherited, if any
    std::optional<std::string> marker;  // what an earlier shell of ours said it set, if any
    std::optional<std::string> after;
    bool set_here;
  };
  const Case cases[] = {
      {"no gpu", false, std::nullopt, std::nullopt, "1", true},
      {"a gpu", true, std::nullopt, std::nullopt, std::nullopt, false},
      {"the user's value", false, "0", std::nullopt, "0", false},
      {"the user's value with a gpu", true, "1", std::nullopt, "1", false},
      // Relaunched by an earlier shell of ours: decided again, here for a machine that now has a GPU.
      {"an earlier shell's value", true, "1", "1", std::nullopt, false},
      {"an earlier shell's value, still no gpu", false, "1", "1", "1", true},
      // The user changed the value after ours was recorded: theirs wins.
      {"the user's value over ours", true, "0", "1", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorv::testing::set_environment(kGpuBuffersVariable, c.before);
    quorv::testing::set_environment(kGpuBuffersMarkerVariable, c.marker);
    EXPECT_EQ(turn_off_gpu_buffers_without_gpu(c.gpu ? with : without), c.set_here);
    EXPECT_EQ(gpu_buffers_turned_off_here(), c.set_here);
    const char* now = getenv(kGpuBuffersVariable);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after);
    // A shell it starts can tell the value is ours only when it was set here.
    const char* marker = getenv(kGpuBuffersMarkerVariable);
    EXPECT_EQ(marker != nullptr && now != nullptr && std::string(marker) == now, c.set_here);
  }
  unsetenv(kGpuBuffersVariable);
  unsetenv(kGpuBuffersMarkerVariable);
  fs::remove_all(without);
}
