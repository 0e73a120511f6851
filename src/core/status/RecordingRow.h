#pragma once

#include "core/foundation/Boxed.h"
#include "core/foundation/FolderPath.h"
#include "core/foundation/Timestamp.h"
#include "core/status/SpeakerVoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

// One recording as the recordings pane lists it.
struct RecordingRow {
  // Where its transcription stands: waiting when it has no current transcript yet
  // (just recorded, imported or downloaded).
  enum class State { none, queued, failed, waiting };

  // Where its cleanup and summary stand.
  struct Processing {
    enum class Kind {
      retry,
      off,
      upToDate,
      waitingForCleanup,
      waitingForSummary,
      paused,
      cleanupFailed,
      summaryFailed
    };
    Kind kind = Kind::off;
    // retry: when the failed step is tried again.
    Timestamp at;

    static Processing of(Kind kind) { return {kind, Timestamp()}; }
    static Processing retry(Timestamp at) { return {Kind::retry, at}; }
    bool operator==(const Processing&) const = default;
  };

  std::string id;
  Timestamp startAt;
  std::uint64_t durationMs = 0;
  std::int64_t speakers = 0;
  // Numbered speakers; none when the raw transcript could not be read.
  std::optional<std::int64_t> unidentified = std::nullopt;
  // In speaking-time order, without repeats.
  std::vector<std::string> speakerNames = {};
  // Read for the rows shown only: the list keeps a row per recording.
  Boxed<SpeakerVoices> voices = std::nullopt;
  State state = State::none;
  Processing processing = {};
  std::optional<std::string> title = std::nullopt;
  std::optional<Timestamp> transcribedAt = std::nullopt;
  bool isFromPlaud = false;
  // The recording's folder and the raw transcript in it, from which the
  // speakers are read once the row is shown; none without a transcript.
  struct SpeakerSource {
    FolderPath folder;
    std::string rawFile;
    bool operator==(const SpeakerSource&) const = default;
  };
  std::optional<SpeakerSource> speakerSource = std::nullopt;

  // The speaker names joined by ", ", else the number of speakers.
  std::string speakersText() const;

  bool operator==(const RecordingRow&) const = default;
};

// "none", "queued", "failed", "waiting".
std::string_view rawValue(RecordingRow::State state);

} // namespace velmora
