#include "platform/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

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
