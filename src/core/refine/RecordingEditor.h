#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/foundation/Timestamp.h"
#include "core/refine/RecordingChange.h"
#include "core/refine/RecordingEditError.h"
#include "core/transcribe/CleanedTranscript.h"
#include "core/transcribe/StoredTranscript.h"
#include "core/transcribe/Transcript.h"
#include "core/transcribe/TranscriptEdits.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Applies a user's correction to a recording of the archive and writes what
// changed: a title into the manifest (and the folder's name, when folders
// follow titles); a speaker name or turn text into ".transcript.edits.json",
// then the transcript Markdown rendered again. Reads everything afresh on
// each call and keeps nothing; the caller keeps other writers away.
class RecordingEditor {
public:
  // The stored transcript of the recording being edited.
  struct Stored {
    StoredTranscript transcript;
    std::optional<CleanedTranscript> cleaned;
    Transcript::Names names;

    // The displayed turns with these corrections, each layer used only when
    // it belongs to this transcript.
    std::vector<Transcript::Turn> turns(const std::optional<TranscriptEdits>& edits) const;
  };

  RecordingEditor(Archive archive, Transcript::Names speakerNames, bool renameFolders)
      : archive_(std::move(archive)), speakerNames_(std::move(speakerNames)), renameFolders_(renameFolders) {}

  // The recording as it is after the change. Throws RecordingEditError; a
  // failure before the first write leaves every file as it was.
  LocalRecording apply(const RecordingChange& change, const std::string& id, Timestamp now) const;

private:
  using Edit = std::function<void(TranscriptEdits& edits, const Stored& stored)>;

  LocalRecording setTitle(const std::string& text, const LocalRecording& recording, Timestamp now) const;
  void editTranscript(const LocalRecording& recording, Timestamp now, const Edit& edit) const;

  Archive archive_;
  Transcript::Names speakerNames_;
  bool renameFolders_;
};

} // namespace velmora
