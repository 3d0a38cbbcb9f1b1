#pragma once
// How web views draw. Where the only OpenGL is a software one (no GPU render node, as under
// Xvfb or in a bare container), compositing through it re-draws the whole window on the CPU for
// every frame; WebKit's own painting of the changed parts costs far less there.
#include <filesystem>

namespace quorv::platform {

// True when the folder holds a DRM render node (renderD128, ...): a GPU the web view can use.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quorv::platform
