/*
 * Builds the detail view's picture of one recording from its manifest and the files in its folder.
 * Loading by id scans the archive first and then hands the found recording to the second load,
 * which reads the raw transcript, lays the cleaned text and the user's edits over it, and renders
 * the turns. Edit marks, the summary's change check and the speakers' turn counts are all derived
 * from those turns, so they come after them. A missing or unusable transcript ends the load with
 * an error, while an unreadable summary only leaves its fields empty.
 */
#include "core/status/LocalRecordingDetail.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveLayout.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Unicode.h"
#include "core/record/RecordingText.h"
#include "core/settings/Config.h"
#include "core/transcribe/CleanedTranscript.h"
#include "core/transcribe/StoredTranscript.h"
#include "core/transcribe/TranscribePlanner.h"
#include "core/transcribe/TranscriptEdits.h"
#include "core/transcribe/TranscriptRendering.h"

namespace velmora {

namespace {

using Kind = RecordingDetailError::Kind;

// A summary is a page of text; anything near this is not one.
constexpr std::size_t summaryMaxBytes = std::size_t{16} * 1024 * 1024;

// The manifest must have a transcript entry, which load checks before calling. An absent raw file
// is reported as no transcript, a file that is there but unusable as unreadable.
StoredTranscript readTranscript(const LocalRecording& recording) {
  const auto& entry = *recording.manifest.transcript;
  if (!TranscribePlanner::isRegularFile(recording.dir / entry.rawFile))
    throw RecordingDetailError(Kind::noTranscript);
  try {
    return StoredTranscript::read(recording.dir, entry);
  } catch (const StoredTranscript::Unusable&) {
    throw RecordingDetailError(Kind::unreadable);
  }
}

// Its text, none when it cannot be read; a file over the cap is marked in
// `tooLarge`, so that it is never taken for a missing summary.
std::optional<std::string> readSummary(const std::filesystem::path& dir, const SummaryEntry& entry,
                                       std::optional<std::filesystem::path>& tooLarge) {
  // A name that is not a plain file name is never joined to the folder or opened.
  if (!ArchiveLayout::isPlainFileName(entry.file)) return std::nullopt;
  try {
    auto text = readFileContents(dir / entry.file, summaryMaxBytes);
    if (!Unicode::isValidUtf8(text)) return std::nullopt;
    return text;
  } catch (const FileSystemError& error) {
    // EFBIG is the one failure kept apart; other errors leave both the text and tooLarge empty.
    if (error.code() == EFBIG) tooLarge = dir / entry.file;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Layers {
  std::optional<CleanedTranscript> cleaned;
  std::optional<TranscriptEdits> edits;
};

// Each layer is checked against the raw transcript's hash and number of base turns, and dropped on
// its own if it does not apply. Edits can therefore remain when the cleaned transcript is dropped,
// and the other way round.
Layers layersOf(const std::filesystem::path& dir, const StoredTranscript& transcript) {
  const auto baseTurns = Transcript::baseTurns(transcript.response).size();
  auto cleaned = CleanedTranscript::load(dir);
  if (cleaned && !cleaned->applies(transcript.sha256, baseTurns)) cleaned.reset();
  auto edits = TranscriptEdits::load(dir);
  if (edits && !edits->applies(transcript.sha256, baseTurns)) edits.reset();
  return {std::move(cleaned), std::move(edits)};
}

void markEdits(LocalRecordingDetail& detail, const StoredTranscript& transcript, const Layers& layers,
               const Transcript::Names& names) {
  if (!layers.edits) return;
  const auto corrections = layers.edits->corrections();
  for (const auto& turn : detail.turns) {
    // Corrections are looked up by the turn's whole base range, not by its id.
    if (!corrections.contains(turn.baseTurns)) continue;
    detail.editedTurns.insert(turn.id);
    // The transcript is rendered again without this one correction while the others stay, so the
    // text shows what undoing just this edit would give.
    const auto without = TranscriptRendering::turns(transcript.response, transcript.sha256, layers.cleaned,
                                                    layers.edits->without(turn.baseTurns), names);
    // The turn is matched by its base range in the new rendering. If no turn has the same range,
    // the turn still counts as edited but gets no unedited text.
    for (const auto& unedited : without)
      if (unedited.baseTurns == turn.baseTurns) detail.uneditedTexts[turn.id] = unedited.text;
  }
}

void readSummaryInto(LocalRecordingDetail& detail, const LocalRecording& recording) {
  const auto& summary = recording.manifest.summary;
  if (!summary) return;
  if (const auto text = readSummary(recording.dir, *summary, detail.oversizedSummary)) {
    detail.summary = SummaryBlocks::parse(*text);
    detail.summaryMarkdown = Unicode::trimmingWhitespace(*text);
  }
  // Stands outside the block above, so a change is noticed even when the summary text could not be
  // read. The hash covers the turns as rendered with names and edits, so detail.turns must be
  // filled by now.
  if (summary->markdownSHA256)
    detail.transcriptChangedSinceSummary =
        TranscriptRendering::sha256(Transcript::markdown(detail.turns)) != *summary->markdownSHA256;
}

std::string lowercasedExtension(const std::optional<std::string>& file) {
  if (!file) return {};
  auto extension = std::filesystem::path(*file).extension().string();
  // Drops the leading dot: "Audio.MP3" gives ".MP3" and in the end "mp3".
  if (!extension.empty()) extension.erase(0, 1);
  return Unicode::lowercased(extension);
}

} // namespace

LocalRecordingDetail LocalRecordingDetail::load(const Config& config, const std::string& id,
                                                const std::string& timeZone) {
  ArchiveScan scan;
  try {
    scan = Archive(config.paths.archive, timeZone).scan();
  } catch (const std::exception&) {
    // Any failure of the scan counts as unreadable, whereas a scan that works but lacks the id
    // gives notFound.
    throw RecordingDetailError(Kind::unreadable);
  }
  const auto recording = scan.recordings.find(id);
  if (recording == scan.recordings.end()) throw RecordingDetailError(Kind::notFound);
  return load(recording->second, config.transcription().speakerNames);
}

LocalRecordingDetail LocalRecordingDetail::load(const LocalRecording& recording,
                                                const Transcript::Names& names) {
  const auto& manifest = recording.manifest;
  if (!manifest.transcript) throw RecordingDetailError(Kind::noTranscript);
  const auto transcript = readTranscript(recording);
  const auto layers = layersOf(recording.dir, transcript);

  LocalRecordingDetail detail;
  detail.id = manifest.id;
  detail.folder = recording.dir;
  detail.startAt = manifest.startAt;
  detail.durationMs = manifest.durationMs;
  detail.cleaned = layers.cleaned.has_value();
  detail.turns =
      TranscriptRendering::turns(transcript.response, transcript.sha256, layers.cleaned, layers.edits, names);
  markEdits(detail, transcript, layers, names);
  if (manifest.audio && !recording.filesMissing) detail.audio = recording.dir / manifest.audio->file;
  if (manifest.video) {
    const auto video = recording.dir / manifest.video->file;
    // The name is checked first, so the disk is asked only about plain file names.
    if (ArchiveLayout::isPlainFileName(manifest.video->file) &&
        Archive::fileHasSize(video, manifest.video->bytes))
      detail.video = video;
    // Size and duration are kept even when the file is absent, so they do not prove that there is
    // a video to play.
    detail.videoBytes = manifest.video->bytes;
    detail.videoDurationMs = manifest.video->durationMs;
  }
  readSummaryInto(detail, recording);
  detail.title = manifest.displayTitle();
  detail.titleIsUsers = manifest.title.has_value();
  static const Transcript::Names none;
  // Taken from the manifest even when the audio file is missing, since only its extension is
  // needed, to find the voice samples.
  const auto audioFile = manifest.audio ? std::optional(manifest.audio->file) : std::nullopt;
  detail.speakers = speakersOf(transcript.response, detail.turns, names,
                               layers.edits ? layers.edits->speakerNames : none, recording.dir, audioFile);
  detail.recordingOrigin = manifest.origin;
  detail.isFromPlaud = !manifest.origin;
  return detail;
}

std::vector<LocalRecordingDetail::Speaker>
LocalRecordingDetail::speakersOf(const TranscriptResponse& response,
                                 const std::vector<Transcript::Turn>& turns, const Transcript::Names& names,
                                 const Transcript::Names& localNames, const std::filesystem::path& dir,
                                 const std::optional<std::string>& audioFile) {
  const auto baseTurns = Transcript::baseTurns(response);
  std::map<std::string, std::int64_t> turnCounts;
  for (const auto& turn : turns) {
    // A set counts a voice once per turn however often it returns: base turns 2 to 4 with voices
    // A, B, A add one to A and one to B. The upper bound is exclusive, and base turns without a
    // speaker are skipped.
    std::set<std::string> voices;
    for (auto index = turn.baseTurns.lower; index < turn.baseTurns.upper && index < baseTurns.size(); ++index)
      if (baseTurns[index].speaker) voices.insert(*baseTurns[index].speaker);
    for (const auto& voice : voices) ++turnCounts[voice];
  }
  const auto extension = lowercasedExtension(audioFile);
  const auto numbering = Transcript::Speakers::of(response);

  std::vector<Speaker> result;
  std::set<std::string> seen;
  for (const auto& word : response.words) {
    // The insertion must stay last: only spoken words with a speaker mark an id as seen, and the
    // first of them fixes the speaker's place in the result.
    if (word.kind != WordKind::word || !word.speakerID || !seen.insert(*word.speakerID).second) continue;
    const auto& id = *word.speakerID;
    Speaker speaker;
    speaker.id = id;
    speaker.label = numbering.label(id, names, localNames);
    const bool numbered = Transcript::isUnidentified(id);
    speaker.scope = numbered ? Scope::recording : Scope::library;
    // The label draws on both maps, but the name comes only from the map of the speaker's own
    // scope.
    const auto& ownNames = numbered ? localNames : names;
    if (const auto name = ownNames.find(id); name != ownNames.end()) speaker.name = name->second;
    const auto number = numbering.numbers.find(id);
    // Number 2 with the audio "a.mp3" leads to "speaker-2.mp3"; without an extension no sample is
    // looked for.
    if (numbered && number != numbering.numbers.end() && !extension.empty()) {
      const auto sample = dir / ("speaker-" + std::to_string(number->second) + "." + extension);
      if (TranscribePlanner::isRegularFile(sample)) speaker.sample = sample;
    }
    if (const auto count = turnCounts.find(id); count != turnCounts.end()) speaker.turns = count->second;
    result.push_back(std::move(speaker));
  }
  return result;
}

Playback::Media LocalRecordingDetail::media() const {
  return Playback::media(audio, durationMs, video, videoDurationMs);
}

std::optional<std::string> LocalRecordingDetail::origin() const {
  // The size is passed on only while the video file itself is present.
  return RecordingText::origin(recordingOrigin, video ? videoBytes : std::nullopt);
}

} // namespace velmora
