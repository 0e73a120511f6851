#pragma once

#include "core/transcribe/Transcript.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The rules of the recording detail's player that need no media player:
// which file plays, how the player follows a change of file, the active
// turn, skips and the time texts of the player bar.
namespace Playback {

inline constexpr std::array<double, 4> rates{1.0, 1.25, 1.5, 2.0};
inline constexpr double skipSeconds = 15;
// How much shorter than the audio a video may be and still play in its place.
inline constexpr std::uint64_t videoToleranceMs = 3000;

struct Media {
  // None: nothing can be played.
  std::optional<std::filesystem::path> url = std::nullopt;
  // The file is the video, so its picture shows.
  bool picture = false;
  bool operator==(const Media&) const = default;
};

// What the player does when the file to play changes.
struct Follow {
  enum class Kind { load, keep, stop };
  Kind kind = Kind::keep;
  // load: the file, where to start in seconds, and whether to play at once.
  std::filesystem::path url = {};
  double at = 0;
  bool play = false;

  static Follow load(std::filesystem::path url, double at, bool play) {
    return {Kind::load, std::move(url), at, play};
  }
  static Follow keep() { return {}; }
  static Follow stop() { return {Kind::stop, {}, 0, false}; }
  bool operator==(const Follow&) const = default;
};

Media media(const std::optional<std::filesystem::path>& audio, std::uint64_t audioMs,
            const std::optional<std::filesystem::path>& video, std::optional<std::uint64_t> videoMs);
Follow follow(const std::optional<std::filesystem::path>& to,
              const std::optional<std::filesystem::path>& loaded, double time, bool isPlaying);
// The last turn starting at or before the position among turns whose
// starts do not go backwards; none before the first start.
std::optional<std::size_t> activeTurn(double position, const std::vector<Transcript::Turn>& turns);
// The new position, within 0 and the length.
double skip(double from, double by, double duration);
// "mm:ss" below an hour, else "HH:MM:SS".
std::string time(double seconds);
// "<position> / <length>".
std::string clock(double position, double duration);

} // namespace Playback

} // namespace velmora
