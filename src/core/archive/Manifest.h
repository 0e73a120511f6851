#pragma once

#include "core/archive/ManifestEntries.h"
#include "core/foundation/Boxed.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The record in ".manifest.json" of every recording folder: what the folder
// holds and what has been done to the recording. A stored format that files on
// disk and on other computers depend on; fields are in the order of its keys.
// A scan keeps one per recording, so the entries most recordings lack are
// boxed.
struct Manifest {
  static constexpr std::uint32_t supportedSchemaVersion = 2;
  static constexpr std::string_view fileName = ".manifest.json";
  static constexpr std::string_view transcriptFile = "transcript.md";
  static constexpr std::string_view transcriptRawFile = ".transcript.json";
  static constexpr std::string_view cleanedTranscriptFile = ".transcript.clean.json";
  static constexpr std::string_view transcriptEditsFile = ".transcript.edits.json";
  static constexpr std::string_view summaryFile = "summary.md";
  static constexpr std::string_view localOrigin = "local";
  static constexpr std::string_view importOrigin = "import";

  std::uint32_t schemaVersion = supportedSchemaVersion;
  std::string id;
  std::string name;
  Timestamp startAt;
  std::uint64_t durationMs = 0;
  std::optional<std::string> serialNumber = std::nullopt;
  std::optional<AudioEntry> audio = std::nullopt;
  Timestamp firstSyncedAt;
  Timestamp lastCheckedAt;
  Timestamp lastChangedAt;
  std::optional<Timestamp> removedFromCloudAt = std::nullopt;
  std::optional<TranscriptEntry> transcript = std::nullopt;         // left out when absent
  Boxed<TranscriptionErrorEntry> transcriptionError = std::nullopt; // left out when absent
  std::optional<CleanupEntry> cleanup = std::nullopt;               // left out when absent
  std::optional<SummaryEntry> summary = std::nullopt;               // left out when absent
  Boxed<ProcessingErrorEntry> processingError = std::nullopt;       // left out when absent
  Boxed<TitleEntry> title = std::nullopt;                           // left out when absent
  // Absent for a recording from the Plaud cloud; any other text is kept as it is.
  std::optional<std::string> origin = std::nullopt;       // left out when absent
  Boxed<VideoEntry> video = std::nullopt;                 // left out when absent
  std::optional<std::string> sourceSHA256 = std::nullopt; // left out when absent

  // A recording entering the archive now; every optional field absent.
  static Manifest forNewRecording(std::string id, std::string name, Timestamp startAt,
                                  std::uint64_t durationMs, Timestamp now);

  // The bytes of the file: the pretty form with a final line feed.
  std::string encoded() const;

  // Titles and folder suffixes that follow from the record.
  bool isFromPlaud() const;
  bool isRecordedHere() const;
  // Recorded here and without audio yet: still being made, or never finished.
  bool isUnfinishedRecording() const;
  bool isImported() const;
  std::optional<std::string> importedName() const;
  std::optional<std::string> displayTitle() const;
  std::optional<std::string> importedFolderSuffix() const;
  // The suffix the folder should carry for the title shown now.
  std::optional<std::string> wantedFolderSuffix() const;
  // The suffix the folder name is taken to carry from the last naming.
  std::optional<std::string> writtenFolderSuffix() const;
  // The suffix the record itself stores as written.
  std::optional<std::string> recordedFolderSuffix() const;
  // Stores the suffix just written into the folder name in the title entry,
  // else in the summary; with neither the record stays as it is.
  void recordFolderSuffix(const std::optional<std::string>& suffix);
  // Sets the user's title, or clears it when the text cleans to nothing.
  // False, and nothing changed, for a title longer than 120 characters.
  bool setTitle(std::string_view text, Timestamp at);

  bool operator==(const Manifest&) const = default;
};

JsonValue toJson(const Manifest& manifest);
Manifest fromJson(const JsonReader& reader, JsonType<Manifest>);

} // namespace velmora
