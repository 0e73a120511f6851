#pragma once

#include <chrono>
#include <stop_token>

namespace velmora {

// Sleeps until `until` on the steady clock; returns false at once when a
// stop is asked for.
bool sleepUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until);

} // namespace velmora
