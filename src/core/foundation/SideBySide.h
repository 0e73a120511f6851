#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace velmora {

// Runs `work(lane)` for lanes 0 to `lanes` - 1 at once, lane 0 on the calling
// thread, and returns when every lane has returned; the lanes share out the
// work among themselves. At least lane 0 runs.
inline void runSideBySide(std::size_t lanes, const std::function<void(std::size_t)>& work) {
  std::vector<std::jthread> others;
  for (std::size_t lane = 1; lane < lanes; ++lane) others.emplace_back(work, lane);
  work(0);
}

} // namespace velmora
