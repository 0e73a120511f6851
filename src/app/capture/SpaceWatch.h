#pragma once

#include "core/jobs/BufferedStream.h"
#include "core/record/CaptureEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace velmora {

// Reports the free bytes of the archive's volume as `freeSpace` at once and
// then every `interval`, until it goes.
class SpaceWatch {
public:
  using FreeBytes = std::function<std::optional<std::uint64_t>()>;

  SpaceWatch(FreeBytes freeBytes, BufferedStream<CaptureEvent>::Feed events,
             std::chrono::milliseconds interval);
  // Stops the watch; a measurement under way is waited for.
  ~SpaceWatch() = default;

private:
  std::jthread thread_;
};

} // namespace velmora
