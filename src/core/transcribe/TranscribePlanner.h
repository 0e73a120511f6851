#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/ManifestEntries.h"
#include "core/archive/RecordingFiles.h"
#include "core/archive/VerifiedFiles.h"
#include "core/foundation/Timestamp.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

// What the planner knows of one recording.
struct TranscriptionCandidate {
  std::string id;
  Timestamp startAt;
  std::uint64_t durationMs = 0;
  // The manifest's audio digest; none when the audio is missing or unusable.
  std::optional<std::string> audioSHA256 = std::nullopt;
  bool hasTranscript = false;
  // The transcript belongs to this audio and its Markdown file exists.
  bool transcriptCurrent = false;
  std::optional<TranscriptionErrorEntry> error = std::nullopt;

  bool operator==(const TranscriptionCandidate&) const = default;
};

struct TranscribePlanOptions {
  // Transcribed even when their transcript is current.
  std::set<std::string> forced = {};
  // Failure records are ignored altogether.
  bool retryFailed = false;
  // When given, only these recordings are planned.
  std::optional<std::set<std::string>> ids = std::nullopt;
  // Failed attempts after which a recording is given up.
  std::uint32_t maxAttempts = 3;

  bool operator==(const TranscribePlanOptions&) const = default;
};

// The one thing the pass does with a recording in this run.
struct TranscribeAction {
  enum class Kind { skip, failed, wait, transcribe };
  static constexpr std::array<Kind, 4> allKinds{Kind::skip, Kind::failed, Kind::wait, Kind::transcribe};
  enum class SkipReason { noAudio, upToDate };

  struct Skip {
    std::string id;
    SkipReason reason;
    bool operator==(const Skip&) const = default;
  };
  // Failed for good; not tried in this run.
  struct Failed {
    std::string id;
    bool operator==(const Failed&) const = default;
  };
  // The next automatic attempt lies in the future.
  struct Wait {
    std::string id;
    Timestamp until;
    bool operator==(const Wait&) const = default;
  };
  struct Transcribe {
    std::string id;
    // A transcript entry exists and is replaced.
    bool replace;
    std::uint64_t durationMs;
    bool operator==(const Transcribe&) const = default;
  };

  std::variant<Skip, Failed, Wait, Transcribe> value;

  const std::string& id() const;
  Kind kind() const { return static_cast<Kind>(value.index()); }

  bool operator==(const TranscribeAction&) const = default;
};

// "skip", "failed", "wait", "transcribe".
std::string_view rawValue(TranscribeAction::Kind kind);
// "noAudio", "upToDate".
std::string_view rawValue(TranscribeAction::SkipReason reason);

// Decides for every recording of the archive what the transcription pass
// does with it in this run, oldest recording first. Keeps nothing between
// calls and never fails.
namespace TranscribePlanner {

// One candidate per recording, in no particular order. Looks at nothing but
// the files of a transcript made from the present audio: its Markdown file,
// and a raw transcript written after the manifest (a quick look for views).
std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings);
// The same, sharing the looks at the files through `files`.
std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               RecordingFiles& files);
// The same, with every raw transcript checked against its manifest's hash
// through `verified`, however old the file looks.
std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               VerifiedFiles& verified);
// The same as a look at their files that found the transcripts of
// `notCurrent` (transcriptsNotCurrent of these same recordings) not
// current; looks at no file.
std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               const std::set<std::string>& notCurrent);
// The recordings whose manifest binds a transcript to their present audio
// where the files do not bear it out (the candidates' look: its Markdown
// file, and a raw transcript written after the manifest), their files
// looked at through `files`. Few in an archive, unlike the candidates.
std::set<std::string> transcriptsNotCurrent(const std::map<std::string, LocalRecording>& recordings,
                                            RecordingFiles& files);
// One recording's candidate, its files looked at through `files`.
TranscriptionCandidate candidate(const LocalRecording& recording, RecordingFiles& files);
std::vector<TranscribeAction> plan(std::vector<TranscriptionCandidate> candidates,
                                   const TranscribePlanOptions& options, Timestamp now);
// The plan with every recording to transcribe whose audio, checked through
// `verified`, is unlike its manifest skipped as having no audio: that is a
// change in progress (a pull or download cut short) that a sync finishes,
// and a transcript of it would be bound to audio it was not made from. Only
// the audio about to be sent is hashed.
std::vector<TranscribeAction> withoutAudioInChange(std::vector<TranscribeAction> actions,
                                                   const std::map<std::string, LocalRecording>& recordings,
                                                   VerifiedFiles& verified);
// What `plan` does with one candidate that it plans, for readers that want
// no list of the whole archive.
TranscribeAction decide(const TranscriptionCandidate& candidate, const TranscribePlanOptions& options,
                        Timestamp now);
// A regular file, symbolic links followed; false when it cannot be examined.
bool isRegularFile(const std::filesystem::path& path);

} // namespace TranscribePlanner

} // namespace velmora
