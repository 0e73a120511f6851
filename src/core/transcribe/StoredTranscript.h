#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/ManifestEntries.h"
#include "core/foundation/Error.h"
#include "core/speech/RawTranscript.h"
#include "core/speech/TranscriptResponse.h"
#include "core/transcribe/Transcript.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// A recording's raw transcript as stored in its folder, read for refinement
// and for the user's corrections, with the one way its Markdown is written.
struct StoredTranscript {
  static constexpr std::size_t maxBytes = RawTranscript::maxBytes;

  // The raw file cannot be read, or its bytes are not a transcript.
  class Unusable : public Error {
  public:
    enum class Kind { unreadable, unparsable };
    explicit Unusable(Kind kind)
        : Error(kind == Kind::unreadable ? "cannot read the stored transcript"
                                         : "the stored transcript does not parse"),
          kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
  };

  // The bytes as stored, never changed.
  std::string raw;
  TranscriptResponse response;
  // Lower-case hexadecimal SHA-256 of `raw`.
  std::string sha256;

  // Reads the raw file the entry names in the folder; a name that is not a
  // plain file name of the folder is unreadable. Throws Unusable.
  static StoredTranscript read(const std::filesystem::path& dir, const TranscriptEntry& entry);
  // The transcript with the side files of the folder that belong to it.
  Transcript::Rendered render(const std::filesystem::path& dir, const Transcript::Names& names) const;
  // Whether the entry names its Markdown as a plain file name of the folder:
  // a manifest from elsewhere must not make a writer leave the folder.
  static bool canWriteMarkdown(const TranscriptEntry& entry);
  // A recording's stored Markdown against what its raw transcript renders
  // to now: what the speaker-name re-rendering rewrites and the render check
  // counts.
  struct Comparison {
    enum class Kind {
      // No transcript entry, a name that is not a plain file name, or a raw
      // or Markdown file that is not a regular file.
      notStored,
      // A file cannot be read, or the raw transcript cannot be decoded.
      unreadable,
      current,
      outdated,
    };
    Kind kind = Kind::notStored;
    // Where the Markdown lies; set unless notStored.
    std::filesystem::path markdownFile = {};
    // The fresh rendering; set when outdated.
    std::string markdown = {};
  };
  static Comparison compare(const LocalRecording& recording, const Transcript::Names& names);

  // Writes the Markdown atomically, mode 0644, to the file the entry names.
  // Fails with FileSystemError, and with Error for a name that is not plain.
  static void writeMarkdown(const std::filesystem::path& dir, const TranscriptEntry& entry,
                            std::string_view markdown);
};

} // namespace velmora
