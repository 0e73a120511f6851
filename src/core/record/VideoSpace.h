#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

// The free-space rules of video recordings: what a video needs to start, and
// below what a running video is ended so that the audio can go on. Free
// space that cannot be read never blocks a start and never ends a video.
namespace velmora::VideoSpace {

inline constexpr std::uint64_t startBytes = 5'000'000'000;
inline constexpr std::uint64_t endBytes = 1'000'000'000;
// How often the screen recorder measures the free space during a video.
inline constexpr std::chrono::seconds checkInterval{10};

bool allowsStart(std::optional<std::uint64_t> freeBytes);
bool endsVideo(std::optional<std::uint64_t> freeBytes);

// The bytes an unprivileged process may still write on the volume that
// holds `path`. A path that does not exist yet is measured on the volume of
// its nearest existing ancestor. Absent on any failure.
std::optional<std::uint64_t> freeBytes(const std::filesystem::path& path);

} // namespace velmora::VideoSpace
