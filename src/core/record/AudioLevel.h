#pragma once

#include <vector>

// The recorder's level meter.
namespace velmora::AudioLevel {

// The level shown as empty.
inline constexpr float floorDecibels = -60.0F;

// The mean square of a mono block on a decibel scale from the floor (0) to
// full scale (1); 0 for an empty or silent block.
float meter(const std::vector<float>& samples);

} // namespace velmora::AudioLevel
