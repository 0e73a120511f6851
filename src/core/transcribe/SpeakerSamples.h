#pragma once

#include "core/audio/AudioSource.h"
#include "core/speech/TranscriptResponse.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Short samples of each numbered speaker, cut from the recording's own audio
// without re-encoding so that the user can hear whom to name. A speaker's
// sample joins its longest stretches of speech, at most 59 s in all; a
// speaker with less than 10 s of usable speech gets none. Samples lie in the
// recording's folder as "speaker-<n>.<audio extension>", n as the
// transcript's label shows it. Stateless.
namespace SpeakerSamples {

inline constexpr double maxSeconds = 59;
inline constexpr double minSeconds = 10;
// A word that starts at most this long after a stretch ends continues it.
inline constexpr double joiningGap = 1;
// Shorter stretches are never used.
inline constexpr double shortestStretch = 1;

struct Plan {
  // From 1, as the transcript numbers its speakers.
  std::int64_t number = 0;
  // Ascending by start.
  std::vector<TimeRange> ranges;

  double seconds() const;
  bool operator==(const Plan&) const = default;
};

// Ascending by number.
std::vector<Plan> plan(const TranscriptResponse& response);

// Writes the samples and removes those of `previous` no longer made; returns
// the names written, ascending by number. Fails with AudioCutError when the
// audio cannot be cut, with the failure of reading or writing otherwise.
std::vector<std::string> write(const TranscriptResponse& response, const std::filesystem::path& audio,
                               const std::filesystem::path& dir, const std::vector<std::string>& previous);

// `write` that never fails: an empty list when the audio cannot be cut (no
// use trying again), none when reading or writing failed (try again later).
std::optional<std::vector<std::string>> generate(std::string_view id, const TranscriptResponse& response,
                                                 const std::filesystem::path& audio,
                                                 const std::filesystem::path& dir,
                                                 const std::vector<std::string>& previous);

std::string fileName(std::int64_t number, std::string_view fileExtension);
// "speaker-" and digits, one dot, then lower-case letters and digits only.
bool isSampleName(std::string_view name);

} // namespace SpeakerSamples

} // namespace velmora
