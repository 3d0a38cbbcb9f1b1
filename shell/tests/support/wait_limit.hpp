#pragma once
// How long a test may wait for a condition that a busy machine only delays: a page to load, a
// batch of requests to arrive. Under the sanitizers on a busy machine one page load took two
// minutes (hundreds of round trips between the test, the web process and the X server, each
// waiting its turn for a processor). The bound is the test's CTest limit less a quarter, left for
// the process to start and exit, so a condition that never holds fails as the step that waited
// for it rather than as a killed test.
#include <chrono>

namespace quorv::testing {

inline constexpr std::chrono::seconds kWaitLimit{QUORV_UNIT_TEST_TIMEOUT * 3 / 4};

}  // namespace quorv::testing
