/*
 * Decides which file plays, how the player follows a change of file, which turn is active, and how
 * positions are bounded and written. The functions keep no state: the caller passes in what the
 * player reports and carries out the answer.
 */
#include "core/status/Playback.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace velmora::Playback {

// For audio of 60000 ms a video of 57000 ms plays in its place and one of 56999 ms does not, nor
// does one of unknown length.
Media media(const std::optional<std::filesystem::path>& audio, std::uint64_t audioMs,
            const std::optional<std::filesystem::path>& video, std::optional<std::uint64_t> videoMs) {
  if (!audio) return {};
  // Compared without sums or differences that could wrap around.
  if (video && videoMs && (*videoMs >= audioMs || audioMs - *videoMs <= videoToleranceMs))
    return {*video, true};
  return {*audio, false};
}

Follow follow(const std::optional<std::filesystem::path>& to,
              const std::optional<std::filesystem::path>& loaded, double time, bool isPlaying) {
  if (!to) return Follow::stop();
  // The first file starts at 0 and paused; only a change from one file to another carries over
  // position and playing.
  if (!loaded) return Follow::load(*to, 0, false);
  if (*loaded == *to) return Follow::keep();
  return Follow::load(*to, time, isPlaying);
}

std::optional<std::size_t> activeTurn(double position, const std::vector<Transcript::Turn>& turns) {
  if (std::isnan(position)) return std::nullopt;
  double latest = -std::numeric_limits<double>::infinity();
  std::optional<std::size_t> candidate;
  for (const auto& turn : turns) {
    // For starts 0, 5, 3, 8 and position 6 the 3 is passed over and the turn at 5 stays active.
    if (std::isnan(turn.start) || turn.start < latest) continue;
    if (position < turn.start) break;
    candidate = turn.id;
    latest = turn.start;
  }
  return candidate;
}

double skip(double from, double by, double duration) {
  // An unknown length counts as 0, so a skip then lands at 0.
  const double length = std::isfinite(duration) && duration > 0 ? duration : 0;
  const double target = from + by;
  if (!std::isfinite(target) || target <= 0) return 0;
  return std::min(target, length);
}

std::string time(double seconds) {
  const double value = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  // Tested before the cast, which therefore sees only values below 3600; 75.9 becomes "01:15".
  if (value >= 3600) return Transcript::hms(value);
  const auto whole = static_cast<unsigned>(value);
  return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

std::string clock(double position, double duration) { return time(position) + " / " + time(duration); }

} // namespace velmora::Playback
