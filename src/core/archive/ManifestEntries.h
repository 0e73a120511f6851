#pragma once

#include "core/foundation/Timestamp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;

// The entries of a recording's manifest. Every optional field is absent
// unless set; the comments name the keys left out of the file when absent
// (every other optional key is written as null).

// Kind of a failed piece of work, stored as its text.
enum class FailureClass { transient, rejected };
inline constexpr std::array<FailureClass, 2> allFailureClasses = {FailureClass::transient,
                                                                  FailureClass::rejected};
std::string_view failureClassText(FailureClass failureClass);

// A step of the refinement, stored as its text.
enum class RefineStep { cleanup, summary };
inline constexpr std::array<RefineStep, 2> allRefineSteps = {RefineStep::cleanup, RefineStep::summary};
std::string_view refineStepText(RefineStep step);

// The audio file of a recording folder.
struct AudioEntry {
  std::string file;
  std::uint64_t bytes = 0;
  std::optional<std::string> etag = std::nullopt;
  std::string sha256;
  bool operator==(const AudioEntry&) const = default;
};

// A separate video file of a recording.
struct VideoEntry {
  std::string file;
  std::uint64_t bytes = 0;
  std::uint64_t durationMs = 0;
  bool operator==(const VideoEntry&) const = default;
};

struct TranscriptEntry {
  std::string file;
  std::string rawFile;
  std::string model;
  std::optional<std::string> language = std::nullopt;
  std::string audioSHA256;
  std::optional<double> audioSeconds = std::nullopt;
  std::int64_t speakers = 0;
  std::int64_t words = 0;
  Timestamp transcribedAt;
  std::optional<std::vector<std::string>> speakerSamples = std::nullopt; // left out when absent
  std::optional<std::string> transcriptSHA256 = std::nullopt;            // left out when absent
  bool operator==(const TranscriptEntry&) const = default;
};

// The last failure of transcription.
struct TranscriptionErrorEntry {
  FailureClass failureClass = FailureClass::transient;
  std::string code;
  std::optional<std::uint16_t> status = std::nullopt; // left out when absent
  std::uint32_t attempts = 0;
  Timestamp lastAttemptAt;
  std::optional<Timestamp> nextAttemptAt = std::nullopt;
  std::optional<std::string> audioSHA256 = std::nullopt; // left out when absent
  bool operator==(const TranscriptionErrorEntry&) const = default;
};

// The last failure of a refinement step.
struct ProcessingErrorEntry {
  RefineStep step = RefineStep::cleanup;
  FailureClass failureClass = FailureClass::transient;
  std::string code;
  std::optional<std::uint16_t> status = std::nullopt; // left out when absent
  std::uint32_t attempts = 0;
  Timestamp lastAttemptAt;
  std::optional<Timestamp> nextAttemptAt = std::nullopt;
  std::string transcriptSHA256;
  bool operator==(const ProcessingErrorEntry&) const = default;
};

// The cleaned-up transcript.
struct CleanupEntry {
  std::string file;
  std::string provider;
  std::string model;
  std::string transcriptSHA256;
  Timestamp cleanedAt;
  bool operator==(const CleanupEntry&) const = default;
};

// The generated title and summary.
struct SummaryEntry {
  std::string title;
  std::string file;
  std::string provider;
  std::string model;
  std::string transcriptSHA256;
  Timestamp generatedAt;
  std::optional<std::string> folderSuffix = std::nullopt;   // left out when absent
  std::optional<std::string> markdownSHA256 = std::nullopt; // left out when absent

  // The suffix this entry last put into the folder name: the stored one, else
  // the folder-safe form of the title; none when that is empty.
  std::optional<std::string> writtenFolderSuffix() const;

  bool operator==(const SummaryEntry&) const = default;
};

// The title the user set.
struct TitleEntry {
  std::string text;
  Timestamp editedAt;
  std::optional<std::string> folderSuffix = std::nullopt; // left out when absent
  bool operator==(const TitleEntry&) const = default;
};

JsonValue toJson(FailureClass value);
JsonValue toJson(RefineStep value);
JsonValue toJson(const AudioEntry& entry);
JsonValue toJson(const VideoEntry& entry);
JsonValue toJson(const TranscriptEntry& entry);
JsonValue toJson(const TranscriptionErrorEntry& entry);
JsonValue toJson(const ProcessingErrorEntry& entry);
JsonValue toJson(const CleanupEntry& entry);
JsonValue toJson(const SummaryEntry& entry);
JsonValue toJson(const TitleEntry& entry);

template <typename T> struct JsonType;
FailureClass fromJson(const JsonReader& reader, JsonType<FailureClass>);
RefineStep fromJson(const JsonReader& reader, JsonType<RefineStep>);
AudioEntry fromJson(const JsonReader& reader, JsonType<AudioEntry>);
VideoEntry fromJson(const JsonReader& reader, JsonType<VideoEntry>);
TranscriptEntry fromJson(const JsonReader& reader, JsonType<TranscriptEntry>);
TranscriptionErrorEntry fromJson(const JsonReader& reader, JsonType<TranscriptionErrorEntry>);
ProcessingErrorEntry fromJson(const JsonReader& reader, JsonType<ProcessingErrorEntry>);
CleanupEntry fromJson(const JsonReader& reader, JsonType<CleanupEntry>);
SummaryEntry fromJson(const JsonReader& reader, JsonType<SummaryEntry>);
TitleEntry fromJson(const JsonReader& reader, JsonType<TitleEntry>);

} // namespace velmora
