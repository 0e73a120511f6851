#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The free-space rule for starting a video recording.
namespace velmora::VideoSpace {

// Free bytes needed on the archive's volume to start a screen or window recording.
inline constexpr std::uint64_t startBytes = 5'000'000'000;

// True when the free space is not known or is at least `startBytes`:
// unknown space never blocks a recording.
bool allowsStart(std::optional<std::uint64_t> freeBytes);

// The bytes available to an unprivileged writer on the volume of `path`, or
// of its nearest existing folder; none when the system cannot tell.
std::optional<std::uint64_t> freeBytes(const std::filesystem::path& path);

} // namespace velmora::VideoSpace
