/*
 * Applies one correction by scanning the archive, finding the recording by its ID and branching on
 * the kind of change. A title goes through the manifest and, if enabled, the folder's name.
 * Speaker names and turn texts share editTranscript, which loads the stored layers, lets a
 * callback alter the corrections in memory and writes them only when they differ. The corrections
 * are saved before the Markdown rendered from them, so repeating an interrupted save can finish
 * it.
 */
#include "core/refine/RecordingEditor.h"

#include "core/archive/ArchiveLayout.h"
#include "core/archive/TitleText.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Unicode.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePass.h"
#include "core/settings/TranscriptionSettings.h"
#include "core/transcribe/TranscriptRendering.h"

#include <algorithm>

namespace velmora {

namespace {

template <typename Write> void writeOrFail(const char* what, Write write) {
  try {
    write();
  } catch (const std::exception&) {
    throw RecordingEditError::cannotWrite(what);
  }
}

// The manifest entry is checked first because it is dereferenced to read the transcript.
RecordingEditor::Stored readStored(const LocalRecording& recording, const Transcript::Names& names) {
  if (!recording.manifest.transcript) throw RecordingEditError::noTranscript();
  try {
    auto transcript = StoredTranscript::read(recording.dir, *recording.manifest.transcript);
    return {std::move(transcript), CleanedTranscript::load(recording.dir), names};
  } catch (const StoredTranscript::Unusable&) {
    throw RecordingEditError::unreadable();
  }
}

// Corrections that cannot be read at this moment must not be taken for none:
// fresh ones would be written over them.
std::optional<TranscriptEdits> storedCorrections(const LocalRecording& recording) {
  try {
    return TranscriptEdits::loadForChange(recording.dir);
  } catch (const std::exception&) {
    throw RecordingEditError::unreadable();
  }
}

// Accepts only an unidentified speaker who occurs in this transcript. The name is cleaned as a map
// of one entry; when that entry is missing from the result, nothing usable was left of the name
// and the stored one is erased.
void nameSpeaker(TranscriptEdits& edits, const RecordingEditor::Stored& stored, const std::string& speakerID,
                 const std::string& name) {
  if (!Transcript::isUnidentified(speakerID) ||
      !Transcript::Speakers::of(stored.transcript.response).numbers.contains(speakerID))
    throw RecordingEditError::unknownSpeaker();
  const auto cleaned = TranscriptionSettings::cleanSpeakerNames({{speakerID, name}});
  if (const auto found = cleaned.find(speakerID); found != cleaned.end())
    edits.speakerNames[speakerID] = found->second;
  else
    edits.speakerNames.erase(speakerID);
}

// The text of the turn that covers exactly `range`; none when no turn does.
std::optional<std::string> textOf(const std::vector<Transcript::Turn>& turns, Transcript::Range range) {
  // The ranges must be equal: one that covers part of a turn, or two turns together, matches
  // nothing.
  const auto turn = std::find_if(turns.begin(), turns.end(), [&](const Transcript::Turn& candidate) {
    return candidate.baseTurns == range;
  });
  if (turn == turns.end()) return std::nullopt;
  return turn->text;
}

// Typing back the text a turn shows without the user's correction takes the
// correction back.
void correctTurn(TranscriptEdits& edits, const RecordingEditor::Stored& stored, Transcript::Range range,
                 const std::string& text) {
  // Checked with the present corrections applied, since the range comes from the turns as
  // displayed.
  if (!textOf(stored.turns(edits), range)) throw RecordingEditError::unknownTurn();
  // Taken out before the next lookup, which must show the text without the user's correction. If a
  // turn reads "helo" uncorrected and "hello" corrected, typing " helo " trims to "helo", equals
  // the uncorrected text and leaves no correction stored.
  edits = edits.without(range);
  const auto unedited = textOf(stored.turns(edits), range).value_or("");
  auto trimmed = Unicode::trimmingWhitespace(text);
  if (trimmed != unedited) edits.correct(range, std::move(trimmed));
}

// Leaves out the version, hash and time: a fresh set without corrections has to equal a default
// one, and a new time alone is no reason to write.
bool sameCorrections(const TranscriptEdits& a, const TranscriptEdits& b) {
  return a.speakerNames == b.speakerNames && a.turns == b.turns && a.spans == b.spans;
}

// A save killed between the corrections and the Markdown leaves the
// Markdown behind them; saving the same correction again renders it.
void renderIfBehind(const LocalRecording& recording, const Transcript::Names& names) {
  // The transcript entry is present here, because editTranscript calls this after readStored,
  // which throws without one.
  const auto comparison = StoredTranscript::compare(recording, names);
  if (comparison.kind != StoredTranscript::Comparison::Kind::outdated) return;
  writeOrFail("transcript.md", [&] {
    StoredTranscript::writeMarkdown(recording.dir, *recording.manifest.transcript, comparison.markdown);
  });
}

} // namespace

std::vector<Transcript::Turn>
RecordingEditor::Stored::turns(const std::optional<TranscriptEdits>& edits) const {
  return TranscriptRendering::turns(transcript.response, transcript.sha256, cleaned, edits, names);
}

LocalRecording RecordingEditor::apply(const RecordingChange& change, const std::string& id,
                                      Timestamp now) const {
  ArchiveScan scan;
  try {
    scan = archive_.scan();
  } catch (const std::exception&) {
    throw RecordingEditError::unreadable();
  }
  const auto found = scan.recordings.find(id);
  if (found == scan.recordings.end()) throw RecordingEditError::notFound();
  const auto& recording = found->second;

  if (const auto* title = std::get_if<RecordingChange::Title>(&change.value))
    return setTitle(title->text, recording, now);
  if (const auto* speaker = std::get_if<RecordingChange::SpeakerName>(&change.value)) {
    editTranscript(recording, now, [&](TranscriptEdits& edits, const Stored& stored) {
      nameSpeaker(edits, stored, speaker->speakerID, speaker->name);
    });
    // The edit touches neither the manifest nor the folder's name, so the scanned recording still
    // describes the result.
    return recording;
  }
  const auto& turn = std::get<RecordingChange::TurnText>(change.value);
  if (!RecordingChange::canSave(turn.text)) throw RecordingEditError::blankText();
  editTranscript(recording, now, [&](TranscriptEdits& edits, const Stored& stored) {
    correctTurn(edits, stored, turn.turn, turn.text);
  });
  return recording;
}

LocalRecording RecordingEditor::setTitle(const std::string& text, const LocalRecording& recording,
                                         Timestamp now) const {
  auto manifest = recording.manifest;
  // A rename cut short before the manifest recorded it leaves the folder
  // named after the manifest's own title: that name is the archive's.
  if (const auto current = ArchiveLayout::suffix(recording.dir.filename().string()),
      wanted = manifest.wantedFolderSuffix();
      current && TitleText::standsFor(current, wanted))
    manifest.recordFolderSuffix(wanted);
  // Taken while the manifest still describes the old title; removing the title hands this suffix
  // to nameFolder below.
  const auto written = manifest.writtenFolderSuffix();
  if (!manifest.setTitle(text, now)) throw RecordingEditError::invalidTitle();

  const auto textOf = [](const Manifest& m) { return m.title ? std::optional(m.title->text) : std::nullopt; };
  // Only the texts count, so saving the same title again does not rewrite the manifest for a new
  // time. It does carry out a rename that is still owed.
  if (textOf(manifest) == textOf(recording.manifest)) {
    if (renameFolders_ && RefinePass::needsRename(recording))
      return RefineExecutor::nameFolder(archive_, recording);
    return recording;
  }

  auto dir = recording.dir;
  // Without a title or a summary left, the suffix the system wrote leaves
  // the folder's name before the manifest forgets it.
  if (renameFolders_ && !manifest.title && !manifest.summary)
    writeOrFail("the folder name",
                [&] { dir = archive_.nameFolder(dir, manifest.displayTitle().value_or(""), written); });
  // Written to `dir`, not recording.dir, because the folder may just have been renamed.
  writeOrFail("the manifest", [&] { Archive::writeManifest(manifest, dir); });
  LocalRecording result{dir, std::move(manifest), recording.filesMissing};
  // A rename that fails here is logged by nameFolder and not thrown: the title is already saved
  // and the recording keeps its old folder.
  if (renameFolders_) result = RefineExecutor::nameFolder(archive_, result);
  return result;
}

void RecordingEditor::editTranscript(const LocalRecording& recording, Timestamp now, const Edit& edit) const {
  const auto stored = readStored(recording, speakerNames_);
  const auto& entry = *recording.manifest.transcript;
  const auto& sha256 = stored.transcript.sha256;
  const auto baseTurns = Transcript::baseTurns(stored.transcript.response).size();

  auto existing = storedCorrections(recording);
  // Corrections that do not belong to this transcript count as none, and editing starts from an
  // empty set bound to its hash. Their file stays untouched until a real change replaces it.
  if (existing && !existing->applies(sha256, baseTurns)) existing.reset();
  auto edits = existing.value_or(TranscriptEdits{TranscriptEdits::currentVersion, sha256, now, {}, {}, {}});
  edit(edits, stored);
  // With nothing stored, clearing a speaker name that was never given equals the empty set, so no
  // corrections are written and only Markdown left behind is renewed.
  if (sameCorrections(edits, existing.value_or(TranscriptEdits{})))
    return renderIfBehind(recording, speakerNames_);
  edits.changedAt = now;

  // Known before the first write: the Markdown could not follow the corrections.
  if (!StoredTranscript::canWriteMarkdown(entry)) throw RecordingEditError::cannotWrite("transcript.md");
  const auto file = recording.dir / Manifest::transcriptEditsFile;
  // An empty set is stored as no file. Removing one that is already absent returns false without
  // an error, so only a real failure throws.
  writeOrFail("the corrections", [&] {
    if (!edits.isEmpty())
      Atomic::write(edits.encoded(), file, Atomic::defaultMode);
    else if (std::error_code error; !std::filesystem::remove(file, error) && error)
      throw std::filesystem::filesystem_error("remove", file, error);
  });
  writeOrFail("transcript.md", [&] {
    // render is given the folder and not `edits`, so the corrections must already be on disk.
    StoredTranscript::writeMarkdown(recording.dir, entry,
                                    stored.transcript.render(recording.dir, speakerNames_).markdown);
  });
}

} // namespace velmora
