/*
 * Puts the web processes' heap figure into the environment unless the user set one, and remembers
 * whether it did, for launches of outside programs.
 */
#include "platform/js_heap.hpp"

#include <glib.h>

#include <string>
#include <string_view>

namespace quorv::platform {
namespace {

bool sized_here = false;

}  // namespace

bool size_web_process_heaps() {
  const char* current = g_getenv(kJsHeapRamVariable);
  const char* marker = g_getenv(kJsHeapMarkerVariable);
  // Ours when unset, or when the marker still matches the value, as after a relaunch by an earlier
  // shell.
  const bool ours = current == nullptr || (marker != nullptr && std::string_view(marker) == current);
  sized_here = false;
  if (!ours) return false;
  const std::string value = std::to_string(kJsHeapRamBytes);
  sized_here =
      g_setenv(kJsHeapRamVariable, value.c_str(), TRUE) && g_setenv(kJsHeapMarkerVariable, value.c_str(), TRUE);
  return sized_here;
}

bool web_process_heaps_sized_here() { return sized_here; }

}  // namespace quorv::platform
