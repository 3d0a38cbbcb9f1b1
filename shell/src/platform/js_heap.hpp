#pragma once
// How the JavaScript heaps of our web processes are sized. JavaScriptCore paces its collector by
// the machine's memory: from 16 GiB up it lets a heap grow to about four times what survived the
// last full collection before collecting again, so a long session on a large machine keeps
// hundreds of MiB of garbage resident. Telling it the machine has 1 GiB gives the ordinary
// pacing of smaller machines instead: the heap grows to twice its live size, and only once the
// process's own footprint passes 80 % of that figure (about 820 MiB) does it collect sooner still.
// The figure changes only when the collector runs; nothing in the engine refuses an allocation on
// it (its hard heap cap is a separate option, off, and reads the real memory).
#include <cstdint>

namespace quorv::platform {

inline constexpr const char* kJsHeapRamVariable = "JSC_forceRAMSize";
inline constexpr std::uint64_t kJsHeapRamBytes = std::uint64_t{1} << 30;

// Puts the sizing into this process's environment, which the web processes it spawns inherit,
// unless the user has set the variable: their value wins. Call before the first web view and
// before other threads start. True when it set the variable.
bool size_web_process_heaps();

// Whether the variable in the environment is the one size_web_process_heaps() put there, so
// programs started for the user (the browser) can be launched without it.
bool web_process_heaps_sized_here();

}  // namespace quorv::platform
