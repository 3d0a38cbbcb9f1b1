#include "platform/js_heap.hpp"

#include <glib.h>

#include <string>

namespace quorv::platform {
namespace {

bool sized_here = false;

}  // namespace

bool size_web_process_heaps() {
  sized_here = g_getenv(kJsHeapRamVariable) == nullptr &&
               g_setenv(kJsHeapRamVariable, std::to_string(kJsHeapRamBytes).c_str(), FALSE);
  return sized_here;
}

bool web_process_heaps_sized_here() { return sized_here; }

}  // namespace quorv::platform
