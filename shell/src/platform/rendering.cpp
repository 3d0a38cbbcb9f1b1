/*
 * Decides at startup whether WebKit's DMA-BUF renderer is turned off. It keeps a value the user
 * set, clears one an earlier shell set, and sets the variable and its marker only where the DRI
 * folder has no render node. The module flag records the outcome.
 */
#include "platform/rendering.hpp"

#include <glib.h>

#include <string>
#include <string_view>
#include <system_error>

namespace quorv::platform {

namespace {

bool turned_off_here = false;

}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable folder ends the scan as no render node.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool turn_off_gpu_buffers_without_gpu(const std::filesystem::path& dri) {
  turned_off_here = false;
  const char* current = g_getenv(kGpuBuffersVariable);
  const char* marker = g_getenv(kGpuBuffersMarkerVariable);
  // The variable is the user's when the marker is absent or differs from it: variable "0" with
  // marker "1" is kept.
  if (current != nullptr && (marker == nullptr || std::string_view(marker) != current)) return false;  // the user's
  // Not set, or set by an earlier shell of ours: this machine decides.
  g_unsetenv(kGpuBuffersVariable);
  g_unsetenv(kGpuBuffersMarkerVariable);
  if (has_render_node(dri)) return false;
  turned_off_here = g_setenv(kGpuBuffersVariable, "1", TRUE) && g_setenv(kGpuBuffersMarkerVariable, "1", TRUE);
  return turned_off_here;
}

bool gpu_buffers_turned_off_here() { return turned_off_here; }

}  // namespace quorv::platform
