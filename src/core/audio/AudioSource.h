#pragma once

#include "core/audio/MP3Frames.h"
#include "core/audio/OggOpus.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

// A half-open stretch of time in seconds: from `start` (inclusive) to `end` (exclusive).
struct TimeRange {
  double start = 0;
  double end = 0;
  bool operator==(const TimeRange&) const = default;
};

// An audio file in one of the two formats the archive keeps, split into its
// natural units (Opus packets or MP3 frames) with their durations, so that
// it can be measured and cut without decoding. A value, read only once made.
class AudioSource {
public:
  enum class Format { oggOpus, mp3 };

  // "ogg", "opus" and "oga" are Ogg Opus, "mp3" is MP3, in any case; else none.
  static std::optional<Format> formatFromExtension(std::string_view extension);

  // Throws AudioCutError when the bytes are not of that format.
  AudioSource(std::string data, Format format);

  Format format() const;
  // Total duration in seconds; for Ogg Opus the pre-skip is not subtracted.
  double seconds() const;
  std::size_t unitCount() const { return durations_.size(); }
  // The duration in seconds of every unit, in file order.
  const std::vector<double>& durations() const { return durations_; }

  // A new file of the same format with only the units whose middle lies in
  // one of the ranges (sorted by start, not overlapping). Ogg Opus keeps the
  // source's identification header and serial; MP3 loses its tags and
  // information frame. Throws AudioCutError: `empty` when nothing is selected.
  std::string cut(const std::vector<TimeRange>& ranges) const;

  // The indices, ascending, of the units whose middle lies in one of the
  // ranges (sorted by start, not overlapping).
  static std::vector<std::size_t> select(const std::vector<double>& durations,
                                         const std::vector<TimeRange>& ranges);

private:
  std::string bytes(ByteRange range) const;

  std::string data_;
  std::variant<OggOpus::Stream, std::vector<MP3Frames::Frame>> units_;
  std::vector<double> durations_;
};

} // namespace velmora
