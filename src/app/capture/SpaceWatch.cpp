/*
 * Measures the free space on a thread of its own and publishes each result until the watch is
 * destroyed, when the jthread requests a stop and joins.
 */
#include "app/capture/SpaceWatch.h"

#include "app/capture/StoppableSleep.h"

namespace velmora {

SpaceWatch::SpaceWatch(FreeBytes freeBytes, BufferedStream<CaptureEvent>::Feed events,
                       std::chrono::milliseconds interval)
    : thread_([freeBytes = std::move(freeBytes), events = std::move(events),
               interval](const std::stop_token& stop) {
        // The interval counts from the end of a measurement, so a slow one delays the next instead
        // of overlapping it.
        do events.publish(CaptureEvent::freeSpace(freeBytes()));
        while (sleepUntil(stop, std::chrono::steady_clock::now() + interval));
      }) {}

} // namespace velmora
