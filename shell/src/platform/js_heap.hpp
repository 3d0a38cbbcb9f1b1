#pragma once
// How the JavaScript heaps of our web processes are sized. JavaScriptCore paces its collector by
// the machine's memory: from 16 GiB up it lets a heap grow to about four times what survived the
// last full collection before collecting again, so a long session on a large machine keeps
// hundreds of MiB of garbage resident. Telling it the machine has 384 MiB gives the pacing of
// small machines instead: the heap grows to twice its live size, and once the process's resident
// size passes 80 % of that figure (about 307 MiB, shared library pages included) to 1.5 times,
// past 90 % to 1.24 times. A bigger workspace is collected more often, never refused: the figure
// changes only when the collector runs (the engine's hard heap cap is a separate option, off, and
// reads the real memory). Over 20 minutes of scripted use it cost no measurable CPU time.
#include <cstdint>

namespace quorv::platform {

inline constexpr const char* kJsHeapRamVariable = "JSC_forceRAMSize";
inline constexpr std::uint64_t kJsHeapRamBytes = std::uint64_t{384} << 20;
// Records the value the shell put there. A shell started by one of ours (the relaunch after an
// update) inherits both and so knows the sizing is not the user's: it applies its own figure.
inline constexpr const char* kJsHeapMarkerVariable = "QUORV_JS_HEAP_SIZED";

// Puts the sizing into this process's environment, which the web processes it spawns inherit,
// unless the user has set the variable: their value wins. A value an earlier shell of ours set
// (the marker matches it) is not the user's and is replaced. Call before the first web view and
// before other threads start. True when it set the variable.
bool size_web_process_heaps();

// Whether the variable in the environment is the one size_web_process_heaps() put there, so
// programs started for the user (the browser) can be launched without it.
bool web_process_heaps_sized_here();

}  // namespace quorv::platform
