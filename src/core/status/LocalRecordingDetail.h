#pragma once

#include "core/archive/LocalRecording.h"
#include "core/foundation/Timestamp.h"
#include "core/speech/TranscriptResponse.h"
#include "core/status/Playback.h"
#include "core/status/RecordingDetailError.h"
#include "core/status/SummaryBlocks.h"
#include "core/transcribe/Transcript.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Config;

// The read-only picture of one recording that the detail view shows, read
// afresh from its folder on every load and never written back.
struct LocalRecordingDetail {
  // Where a name given to a speaker applies.
  enum class Scope { recording, library };

  struct Speaker {
    // The raw transcript's speaker ID.
    std::string id;
    std::string label;
    // The recording's own name (numbered speakers) or the library's name.
    std::optional<std::string> name = std::nullopt;
    Scope scope = Scope::recording;
    // The voice sample in the folder; numbered speakers only.
    std::optional<std::filesystem::path> sample = std::nullopt;
    // Turns in which the speaker speaks.
    std::int64_t turns = 0;
    bool operator==(const Speaker&) const = default;
  };

  std::string id;
  std::filesystem::path folder;
  Timestamp startAt;
  std::uint64_t durationMs = 0;
  std::optional<std::string> title = std::nullopt;
  // The user set the title.
  bool titleIsUsers = false;
  // Present only when the audio file is there with its recorded size.
  std::optional<std::filesystem::path> audio = std::nullopt;
  std::vector<Transcript::Turn> turns = {};
  // Ids of the turns whose range carries a correction by the user.
  std::set<std::size_t> editedTurns = {};
  // For an edited turn: its text without the correction.
  std::map<std::size_t, std::string> uneditedTexts = {};
  // In order of first spoken word.
  std::vector<Speaker> speakers = {};
  std::optional<std::vector<SummaryBlock>> summary = std::nullopt;
  // Trimmed; absent exactly when `summary` is.
  std::optional<std::string> summaryMarkdown = std::nullopt;
  bool transcriptChangedSinceSummary = false;
  // The summary file, when it is there but too large to show: it is the
  // user's, so it is never treated as absent.
  std::optional<std::filesystem::path> oversizedSummary = std::nullopt;
  // A cleaned transcript applies to this transcript.
  bool cleaned = false;
  // "local", "import", or none for recordings from the Plaud cloud.
  std::optional<std::string> recordingOrigin = std::nullopt;
  bool isFromPlaud = false;
  // Present only when the video file is there with its recorded size.
  std::optional<std::filesystem::path> video = std::nullopt;
  std::optional<std::uint64_t> videoBytes = std::nullopt;
  std::optional<std::uint64_t> videoDurationMs = std::nullopt;

  // Scans the archive for the recording. Throws RecordingDetailError.
  static LocalRecordingDetail load(const Config& config, const std::string& id, const std::string& timeZone);
  // `names` are the settings' speaker names. Throws RecordingDetailError.
  static LocalRecordingDetail load(const LocalRecording& recording, const Transcript::Names& names);
  static std::vector<Speaker> speakersOf(const TranscriptResponse& response,
                                         const std::vector<Transcript::Turn>& turns,
                                         const Transcript::Names& names, const Transcript::Names& localNames,
                                         const std::filesystem::path& dir,
                                         const std::optional<std::string>& audioFile);

  Playback::Media media() const;
  bool recordedHere() const { return recordingOrigin == "local"; }
  // The origin line; none for Plaud recordings.
  std::optional<std::string> origin() const;
  bool isEdited(const Transcript::Turn& turn) const { return editedTurns.contains(turn.id); }

  bool operator==(const LocalRecordingDetail&) const = default;
};

} // namespace velmora
