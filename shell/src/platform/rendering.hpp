#pragma once
// How web views draw. Where the only OpenGL is a software one (no GPU render node, as under
// Xvfb or in a bare container), compositing through it re-draws the whole window on the CPU for
// every frame; WebKit's own painting of the changed parts costs far less there.
#include <filesystem>

namespace quorv::platform {

// True when the folder holds a DRM render node (renderD128, ...): a GPU the web view can use.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node, WebKit's DMA-BUF renderer still opens a GL context in the shell, through
// Mesa's software driver, for GPU buffers nothing here can draw with. Turned off, the web context
// is made in a few milliseconds instead of about 170, and the window shows its page sooner; views
// draw into shared memory, as they do with compositing off anyway.
inline constexpr const char* kGpuBuffersVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
// Records that the shell put the variable there. A shell started by one of ours (the relaunch
// after an update) inherits both and so knows the choice is not the user's: it decides again.
inline constexpr const char* kGpuBuffersMarkerVariable = "QUORV_GPU_BUFFERS_OFF";

// Puts the variable into this process's environment, which the web processes it spawns inherit,
// when `dri` holds no render node, unless the user has set it: their value wins. Call before the
// first web view and before other threads start. True when it set the variable.
bool turn_off_gpu_buffers_without_gpu(const std::filesystem::path& dri = "/dev/dri");

// Whether the variable in the environment is the one the call above put there, so programs started
// for the user (the browser) can be launched without it.
bool gpu_buffers_turned_off_here();

}  // namespace quorv::platform
