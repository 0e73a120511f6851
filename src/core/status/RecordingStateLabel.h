#pragma once

#include "core/foundation/Timestamp.h"
#include "core/status/JobProgress.h"
#include "core/status/RecordingRow.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The state a recording's row shows: a short text and how it is coloured.
struct RecordingStateLabel {
  enum class Tone { normal, active, done, danger };

  std::string text;
  Tone tone = Tone::normal;

  RecordingStateLabel(std::string text, Tone tone) : text(std::move(text)), tone(tone) {}
  // The running job's work on the row first, then its transcription, then
  // its refinement. `timeZone` is an identifier such as "Europe/Berlin".
  RecordingStateLabel(const RecordingRow& row, const std::optional<JobProgress>& progress, Timestamp now,
                      std::string_view timeZone);

  // "HH:mm" on the calendar day of `now`, else "yyyy-MM-dd HH:mm".
  static std::string time(Timestamp time, Timestamp now, std::string_view timeZone);

  bool operator==(const RecordingStateLabel&) const = default;
};

} // namespace velmora
