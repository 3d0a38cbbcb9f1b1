#pragma once
// How long a test that drives real web views may wait for them. A page load is hundreds of round
// trips between the test, the web process and the X server, each waiting its turn for a
// processor: under the sanitizers on a busy machine one load took two minutes. The bound is the
// test's CTest limit less a quarter, left for the process to start and exit, so a page that never
// loads fails as the step that waited for it rather than as a killed test.
#include <chrono>

namespace quorv::testing {

inline constexpr std::chrono::seconds kPageWaitLimit{QUORV_UNIT_TEST_TIMEOUT * 3 / 4};

}  // namespace quorv::testing
