/*
 * Checks how recordings on disk become the rows of a list, and how rows become labels and
 * estimates. Tests write manifests, transcripts and queue state into the fixture's home, load rows
 * from it, and read the speakers in a separate second step. The caching tests share one set of
 * scan, storage and looks caches between loads, checks and the picture last seen, and call
 * letChangesSettle after writing their files and before the first cached look. The last tests need
 * no archive: they give decisions, rows and durations straight to the rules.
 */
#include "core/status/RecordingList.h"
#include "StatusTestSupport.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/Digest.h"
#include "core/settings/StateStore.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/ProgressText.h"
#include "core/status/RecordingStateLabel.h"
#include "core/status/RetranscribeEstimate.h"
#include "core/status/Snapshot.h"
#include "core/status/StorageStateCache.h"
#include "core/transcribe/TranscriptEdits.h"
#include "support/QuietChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

using Kind = RecordingRow::Processing::Kind;
using Tone = RecordingStateLabel::Tone;

// Builds the raw transcript as JSON text, one word per pair, with each word starting 10 after the
// one before and lasting 1. Speaker and text are inserted without escaping, so neither may contain
// a quote or a backslash.
std::string rawOf(const std::vector<std::pair<std::string, std::string>>& words) {
  std::string items;
  double start = 0;
  for (const auto& [speaker, text] : words) {
    // JSON allows no trailing comma, so the separator goes in front of every item but the first.
    if (!items.empty()) items += ",";
    items += R"({"text":")" + text + R"(","type":"word","start":)" + std::to_string(start) + R"(,"end":)" +
             std::to_string(start + 1) + R"(,"speaker_id":")" + speaker + R"("})";
    start += 10;
  }
  return R"({"language_code":"en","text":"","words":[)" + items + "]}";
}

// Read back, this gives three speakers, of whom speaker_0 and speaker_2 count as unidentified.
const std::string twoVoices = rawOf({{"speaker_0", "hello"}, {"voice_anna", "hi"}, {"speaker_2", "bye"}});

class RecordingListTest : public ::testing::Test {
protected:
  // A Plaud recording whose transcript was made from its present audio.
  std::filesystem::path addTranscribed(const std::string& id, const std::string& startAt,
                                       const std::string& raw = twoVoices,
                                       Timestamp transcribedAt = test::at("2025-03-02T10:00:00Z")) {
    auto manifest = test::plaudRecording(id, test::at(startAt));
    // The digest has to be that of the present audio. A manifest that names another one gets a
    // waiting row, as "other-audio" shows below.
    manifest.transcript = test::transcriptOf(test::audioDigest);
    // Seven differs from the three voices in the default raw transcript, so a test can tell
    // whether a count came from the manifest or from reading the transcript.
    manifest.transcript->speakers = 7;
    manifest.transcript->transcribedAt = transcribedAt;
    return home.addRecording(manifest,
                             {{"audio.ogg", "abcd"}, {"transcript.md", "# T\n"}, {".transcript.json", raw}});
  }

  // The time and zone are fixed, so results do not depend on the machine's clock. The previous
  // rows are where speaker data may be reused from.
  std::vector<RecordingRow> load(const std::vector<RecordingRow>& previous = {}) {
    return RecordingList::load(home.config, "UTC", test::at("2025-04-01T12:00:00Z"), previous);
  }
  // The row as the list shows it, with its speakers read.
  RecordingRow shown(RecordingRow row) {
    return RecordingList::withSpeakers(std::move(row), home.config.settings.transcription.speakerNames);
  }

  test::StatusHome home;
};

// The caches of one session, which a load and the picture before it share.
struct SharedCaches {
  ArchiveScanCache scans{ArchiveScanCache::Watching::on};
  StorageStateCache states;
  ArchiveLooksCache looks{scans};
  // Members are initialised in the order they are declared. The looks are built on the scans, and
  // this member on all three caches, so it has to stay last.
  RecordingList::ArchiveCaches caches{scans, states, looks};
};

std::vector<std::string> idsOf(const std::vector<RecordingRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

TEST_F(RecordingListTest, RowsForEveryRecordingWithAudioNewestFirst) {
  // Two recordings share a start time and are added in reverse order of id, yet "a-later" is
  // listed first: ties are broken by id, not by the order of adding.
  addTranscribed("b-later", "2025-03-01T09:00:00Z");
  addTranscribed("a-later", "2025-03-01T09:00:00Z");
  addTranscribed("older", "2025-02-01T09:00:00Z");
  home.addRecording(test::plaudRecording("untranscribed", test::at("2025-03-05T09:00:00Z")),
                    {{"audio.ogg", "abcd"}});
  auto otherAudio = test::plaudRecording("other-audio", test::at("2025-03-06T09:00:00Z"));
  otherAudio.transcript = test::transcriptOf(test::otherDigest);
  home.addRecording(otherAudio, {{"audio.ogg", "abcd"}, {"transcript.md", "# T\n"}});
  // A transcript alone does not make a row. This recording is the newest of all and still does not
  // appear in the ids expected below.
  auto noAudio = test::recordingManifest("no-audio", test::at("2025-03-07T09:00:00Z"));
  noAudio.transcript = test::transcriptOf(test::audioDigest);
  home.addRecording(noAudio, {{"transcript.md", "# T\n"}});

  const auto rows = load();
  EXPECT_EQ(idsOf(rows),
            (std::vector<std::string>{"other-audio", "untranscribed", "a-later", "b-later", "older"}));
  // Index 2 is "a-later", the first row in the list with a transcript made from its present audio.
  const auto& row = rows[2];
  EXPECT_EQ(row.state, RecordingRow::State::none);
  EXPECT_EQ(row.title, std::nullopt);
  EXPECT_TRUE(row.isFromPlaud);
  EXPECT_EQ(row.transcribedAt, test::at("2025-03-02T10:00:00Z"));
  EXPECT_EQ(row.processing, RecordingRow::Processing::of(Kind::off));
  // What the manifest says, until the row is shown.
  EXPECT_EQ(row.speakers, 7);
  EXPECT_EQ(row.unidentified, std::nullopt);
  // A new recording, and one whose transcript was made from other audio, wait
  // for a transcript: nothing of the old one is shown.
  for (const auto* waiting : {&rows[0], &rows[1]}) {
    EXPECT_EQ(waiting->state, RecordingRow::State::waiting) << waiting->id;
    EXPECT_EQ(waiting->transcribedAt, std::nullopt) << waiting->id;
    EXPECT_EQ(waiting->speakers, 0) << waiting->id;
    EXPECT_EQ(waiting->unidentified, std::nullopt) << waiting->id;
    // Without speaker names the text falls back to the count.
    EXPECT_EQ(waiting->speakersText(), "0") << waiting->id;
  }
}

TEST_F(RecordingListTest, QueuedAndFailedStates) {
  addTranscribed("queued", "2025-03-01T09:00:00Z");
  const auto failedDir = addTranscribed("given-up", "2025-03-02T09:00:00Z");
  addTranscribed("failed-not-queued", "2025-03-03T09:00:00Z");
  home.addRecording(test::plaudRecording("never-transcribed", test::at("2025-03-04T09:00:00Z")),
                    {{"audio.ogg", "abcd"}});
  home.addRecording(test::plaudRecording("retrying", test::at("2025-03-05T09:00:00Z")),
                    {{"audio.ogg", "abcd"}});
  // Each pass scans the archive again, takes the manifest from the scan, adds the error and writes
  // it back to the same folder. "queued" is left out, so it is the one recording without an error.
  for (const auto& id : {"given-up", "failed-not-queued", "never-transcribed", "retrying"}) {
    auto scan = Archive(home.paths().archive, "UTC").scan();
    auto manifest = scan.recordings.at(id).manifest;
    TranscriptionErrorEntry error;
    // A transient failure is tried again; a rejected one is given up.
    const bool retried = std::string_view(id) == "retrying";
    error.failureClass = retried ? FailureClass::transient : FailureClass::rejected;
    error.code = retried ? "timeout" : "rejected";
    error.attempts = 1;
    // This lies years after the time the rows are loaded for, so no new attempt is due yet.
    error.nextAttemptAt = test::at("2030-01-01T00:00:00Z");
    error.audioSHA256 = test::audioDigest;
    manifest.transcriptionError = error;
    Archive::writeManifest(manifest, scan.recordings.at(id).dir);
  }
  AppState state;
  // "given-up" is both queued and failed, which tests which of the two wins.
  state.transcription.retranscribe = {"queued", "given-up"};
  home.saveState(state);

  std::map<std::string, RecordingRow::State> states;
  for (const auto& row : load()) states[row.id] = row.state;
  // A rejected failure beats the queue, so "given-up" reads failed. "failed-not-queued" has a
  // rejected failure too, but it still has a current transcript and nobody asked for a new one, so
  // the failure is not shown. "never-transcribed" has no transcript to fall back on and reads
  // failed.
  EXPECT_EQ(states,
            (std::map<std::string, RecordingRow::State>{{"queued", RecordingRow::State::queued},
                                                        {"given-up", RecordingRow::State::failed},
                                                        {"failed-not-queued", RecordingRow::State::none},
                                                        {"never-transcribed", RecordingRow::State::failed},
                                                        {"retrying", RecordingRow::State::waiting}}));
  (void)failedDir;
}

TEST_F(RecordingListTest, SpeakerLabelsFromLibraryNamesAndTheRecordingsOwnEdits) {
  // Labels come in order of first appearance and once per speaker, so the two words of speaker_0
  // give one label. Unidentified speakers are numbered by appearance, not by id: speaker_2 is the
  // second of them and becomes "Speaker 2". voice_bob has no name in the settings and shows its
  // id.
  const auto raw = rawOf(
      {{"speaker_0", "a"}, {"speaker_0", "a"}, {"voice_anna", "b"}, {"voice_bob", "c"}, {"speaker_2", "d"}});
  const auto dir = addTranscribed("r", "2025-03-01T09:00:00Z", raw);
  home.config.settings.transcription.speakerNames = {{"voice_anna", "Anna"}};
  EXPECT_EQ(shown(load().front()).speakerNames,
            (std::vector<std::string>{"Speaker 1", "Anna", "voice_bob", "Speaker 2"}));
  EXPECT_EQ(shown(load().front()).speakersText(), "Speaker 1, Anna, voice_bob, Speaker 2");

  TranscriptEdits edits;
  // Edits apply only to the raw transcript whose digest they carry.
  edits.rawSHA256 = Digest::sha256Hex(raw);
  // The edit gives speaker_0 the name that voice_anna already has, so the two fall together into
  // one label and four become three. speaker_2 stays "Speaker 2" although speaker_0 no longer uses
  // a number.
  edits.speakerNames = {{"speaker_0", "Anna"}};
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  EXPECT_EQ(shown(load().front()).speakerNames, (std::vector<std::string>{"Anna", "voice_bob", "Speaker 2"}));

  // With the digest of another transcript the edits are ignored, and the first label goes back to
  // its number.
  edits.rawSHA256 = test::otherDigest;
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  EXPECT_EQ(shown(load().front()).speakerNames.front(), "Speaker 1");
  edits.rawSHA256 = Digest::sha256Hex(raw);
  // The digest is right again, but the raw transcript has only five words and so no turn 9. One
  // edit that does not fit discards them all, the speaker's name included.
  edits.turns = {{9, "beyond the base turns"}};
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  EXPECT_EQ(shown(load().front()).speakerNames.front(), "Speaker 1");
}

TEST_F(RecordingListTest, ALoadReadsOnlyWhatTheScanHoldsAndTheSpeakersAreReadForARowShown) {
  const auto dir = addTranscribed("r", "2025-03-01T09:00:00Z");
  const auto row = load().front();
  EXPECT_EQ(row.speakers, 7);
  EXPECT_EQ(row.unidentified, std::nullopt);
  EXPECT_TRUE(row.speakerNames.empty());
  EXPECT_FALSE(row.voices);
  // The load leaves behind where the speakers can be read from, and the second step needs nothing
  // else from the archive.
  ASSERT_TRUE(row.speakerSource);
  EXPECT_EQ(row.speakerSource->folder, dir);

  const auto read = shown(row);
  // Reading the transcript replaces the manifest's count of 7 with the 3 voices found and fills in
  // how many are unidentified.
  EXPECT_EQ(read.speakers, 3);
  EXPECT_EQ(read.unidentified, 2);
  EXPECT_EQ(read.speakersText(), "Speaker 1, voice_anna, Speaker 2");
}

TEST_F(RecordingListTest, ReusesSpeakerDataWhileTheTranscriptTimeIsUnchanged) {
  const auto dir = addTranscribed("r", "2025-03-01T09:00:00Z");
  const std::vector<RecordingRow> first{shown(load().front())};
  ASSERT_TRUE(first.front().voices);
  // With the raw transcript gone, speaker data in the next row can only have come from the
  // previous one.
  std::filesystem::remove(dir / Manifest::transcriptRawFile);
  const auto again = load(first).front();
  EXPECT_EQ(again.voices, first.front().voices);
  EXPECT_EQ(again.speakerNames, first.front().speakerNames);
  // Showing a row that already carries its speakers leaves it as it is, even though the file can
  // no longer be read.
  EXPECT_EQ(shown(again), first.front());

  // Another transcription time means the previous row no longer matches, so nothing is reused. The
  // file is missing as well, and the row keeps what the manifest says: 7 speakers, no names and no
  // count of unidentified ones.
  auto changed = first;
  changed.front().transcribedAt = test::at("2020-01-01T00:00:00Z");
  const auto reread = shown(load(changed).front());
  EXPECT_FALSE(reread.voices);
  EXPECT_EQ(reread.unidentified, std::nullopt);
  EXPECT_EQ(reread.speakers, 7);
  EXPECT_EQ(reread.speakersText(), "7");
}

// The list shares the status snapshots' looks at the recordings' files:
// those a watch of the folders vouches for, or that began after the load
// was asked for, are taken as they are; any other is taken again, so that a
// transcript written or removed since, which the scan cannot tell, is seen.
TEST_F(RecordingListTest, ALoadTakesTheSnapshotsLooksOnlyWhileTheyHold) {
  const auto done = addTranscribed("done", "2025-03-01T09:00:00Z");
  // The manifest of "late" claims a transcript, but transcript.md is not written yet. Only a look
  // at the files can tell, so the recording waits.
  auto pending = test::plaudRecording("late", test::at("2025-03-02T09:00:00Z"));
  pending.transcript = test::transcriptOf(test::audioDigest);
  const auto late = home.addRecording(pending, {{"audio.ogg", "abcd"}});
  test::letChangesSettle();
  ArchiveScanCache scans(ArchiveScanCache::Watching::on);
  StorageStateCache states;
  ArchiveLooksCache looks(scans);
  const Archive archive(home.paths().archive, "UTC");
  const auto now = test::at("2025-04-01T12:00:00Z");
  // The snapshot and the list below use the same three caches. That is what lets looksTaken show
  // whether one of them reused a look the other had taken.
  const auto snapshot = [&] { return Snapshot::load(home.config, now, {}, "UTC", scans, states, looks); };
  const auto listed = [&] {
    std::map<std::string, RecordingRow::State> byID;
    for (const auto& row : RecordingList::load(home.config, "UTC", now, {}, {scans, states, looks}).rows)
      byID[row.id] = row.state;
    return byID;
  };
  using State = RecordingRow::State;
  // Kept from before any file changes, to compare with the generation at the end.
  const auto generation = scans.scanned(archive).generation;

  // The first looks at a scan watch its folders: a transcript written since makes a load look again.
  EXPECT_EQ(snapshot().archive.waiting, 1);
  test::writeFile(late / "transcript.md", "# T\n");
  EXPECT_EQ(listed(), (std::map<std::string, State>{{"done", State::none}, {"late", State::none}}));
  // One look was taken by the snapshot and a second by the load, after the write to the folder of
  // "late".
  EXPECT_EQ(looks.looksTaken(), 2u);
  // A load, or a snapshot, takes the looks as they are while the watch vouches for them.
  EXPECT_EQ(snapshot().archive.transcripts, 2);
  EXPECT_EQ(listed(), (std::map<std::string, State>{{"done", State::none}, {"late", State::none}}));
  // The count has not moved, so both the snapshot and the load used the look already there.
  EXPECT_EQ(looks.looksTaken(), 2u);
  // Until a folder changes.
  std::filesystem::remove(done / "transcript.md");
  EXPECT_EQ(listed(), (std::map<std::string, State>{{"done", State::waiting}, {"late", State::none}}));
  EXPECT_EQ(looks.looksTaken(), 3u);
  // None of it was a change the scan could tell.
  EXPECT_EQ(scans.scanned(archive).generation, generation);
  // Looks not watched (a folder of their scan went before it could be
  // watched) are taken as they are by a load asked for before they began.
  const auto gone = addTranscribed("gone", "2025-03-03T09:00:00Z");
  // The scan has to be taken while the folder still exists. Once the folder is removed, withGone
  // names a recording that is no longer on disk.
  const auto withGone = scans.scanned(archive);
  std::filesystem::remove_all(gone);
  ArchiveLooksCache unwatched;
  const auto state = StateStore(home.paths().state()).peek();
  const auto lookAsked = [&](std::chrono::steady_clock::time_point asked) {
    return Snapshot::archiveLooks(home.config, state, withGone, states, unwatched, asked);
  };
  // "done" lost its transcript further up and "gone" its whole folder. "late" has had its
  // transcript since the first write, so it is not in the set.
  const std::set<std::string> notCurrent{"done", "gone"};
  // The time is taken before the first look begins. The first call looks, and the second, asked
  // with the same time, accepts that look because it began later, so the count stays at 1.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(lookAsked(asked).transcriptsNotCurrent, notCurrent);
  EXPECT_EQ(lookAsked(asked).transcriptsNotCurrent, notCurrent);
  EXPECT_EQ(unwatched.looksTaken(), 1u);
  // This request is newer than the start of the look that was kept, so it cannot use it and a
  // second look is taken.
  EXPECT_EQ(lookAsked(std::chrono::steady_clock::now()).transcriptsNotCurrent, notCurrent);
  EXPECT_EQ(unwatched.looksTaken(), 2u);
}

// The list as the archive was last seen is the last scan, unchecked, with
// the looks kept of it: a folder removed since is still listed, and a
// transcript the looks found missing waits. Nothing seen, no list.
TEST_F(RecordingListTest, TheListAsLastSeenIsTheLastScanWithTheLooksKeptOfIt) {
  const auto done = addTranscribed("done", "2025-03-01T09:00:00Z");
  // The manifest claims a transcript that is not on disk, so the picture has a row whose state
  // comes from the looks.
  auto pending = test::plaudRecording("late", test::at("2025-03-02T09:00:00Z"));
  pending.transcript = test::transcriptOf(test::audioDigest);
  home.addRecording(pending, {{"audio.ogg", "abcd"}});
  test::letChangesSettle();
  SharedCaches shared;
  const auto& caches = shared.caches;
  const auto now = test::at("2025-04-01T12:00:00Z");
  // Nothing has been loaded through these caches yet.
  EXPECT_FALSE(RecordingList::asLastSeen(home.config, "UTC", now, caches));

  const auto loaded = RecordingList::load(home.config, "UTC", now, {}, caches).rows;
  ASSERT_EQ(loaded.size(), 2u);
  // Newest first, row 0 is "late".
  EXPECT_EQ(loaded[0].state, RecordingRow::State::waiting);
  std::filesystem::remove_all(done);
  const auto seen = RecordingList::asLastSeen(home.config, "UTC", now, caches);
  ASSERT_TRUE(seen);
  // The picture equals the rows loaded before the folder went, so "done" is still in it.
  EXPECT_EQ(seen->rows, loaded);
  // A real load scans again and drops the removed recording, leaving one row.
  EXPECT_EQ(RecordingList::load(home.config, "UTC", now, {}, caches).rows.size(), 1u);
}

// A check that finds the scan, the looks, the state file and the settings
// the picture shown was made from makes no rows, and the picture stands;
// any of them changed, the rows are made again from what it found.
TEST_F(RecordingListTest, ACheckMakesRowsOnlyWhereThePictureShownWasMadeFromOtherThanItFinds) {
  const auto done = addTranscribed("done", "2025-03-01T09:00:00Z");
  const auto other = addTranscribed("other", "2025-03-02T09:00:00Z");
  test::letChangesSettle();
  SharedCaches shared;
  const auto& caches = shared.caches;
  const auto now = test::at("2025-04-01T12:00:00Z");
  // This load fills the caches. Without it there would be no picture to take.
  RecordingList::load(home.config, "UTC", now, {}, caches);
  // The lambda returns a value, so a fatal ASSERT, which returns without one, would not compile
  // here. It records the failure and hands back an empty picture instead.
  const auto picture = [&] {
    auto seen = RecordingList::asLastSeen(home.config, "UTC", now, caches);
    EXPECT_TRUE(seen);
    return seen ? std::move(*seen) : RecordingList::Picture{};
  };
  // An empty result means the picture still stands, otherwise the result holds the new rows. The
  // comparison is with the basis the picture carries, so each step below takes its picture before
  // it changes a file.
  const auto checked = [&](const RecordingList::Picture& shown, Timestamp at) {
    return RecordingList::check(home.config, "UTC", at, {}, caches, shown.basis);
  };
  const auto stateOf = [](const std::vector<RecordingRow>& rows, const std::string& id) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const RecordingRow& r) { return r.id == id; });
    // An id that is not listed also gives none, so this helper can only prove the other states.
    // The steps below ask it for queued and waiting.
    return row != rows.end() ? row->state : RecordingRow::State::none;
  };
  using State = RecordingRow::State;

  const auto unchanged = picture();
  EXPECT_FALSE(checked(unchanged, now));
  // No retry of refinement comes due in between; a clock set back may undo one that did.
  EXPECT_FALSE(checked(unchanged, now + std::chrono::hours(1)));
  // One second before the time the picture was made for is enough to make the rows again, though
  // no file has changed.
  EXPECT_TRUE(checked(unchanged, now - std::chrono::seconds(1)));

  // The state file, as the queue left it since.
  const auto beforeQueue = picture();
  AppState state;
  state.transcription.retranscribe = {"done"};
  home.saveState(state);
  const auto queued = checked(beforeQueue, now);
  ASSERT_TRUE(queued);
  EXPECT_EQ(stateOf(queued->rows, "done"), State::queued);
  // A picture taken after the change already includes the queue, so a check against it finds
  // nothing new.
  EXPECT_FALSE(checked(picture(), now));

  // A transcript gone, which only the looks tell.
  const auto beforeLooks = picture();
  // The manifest stays as it was and still claims the transcript.
  std::filesystem::remove(other / "transcript.md");
  const auto waiting = checked(beforeLooks, now);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(stateOf(waiting->rows, "other"), State::waiting);

  // A folder gone, a new scan.
  const auto beforeScan = picture();
  std::filesystem::remove_all(done);
  const auto rescanned = checked(beforeScan, now);
  ASSERT_TRUE(rescanned);
  EXPECT_EQ(idsOf(rescanned->rows), std::vector<std::string>{"other"});
}

// Rows made while a refinement step waits for its next attempt stand until
// that attempt comes due, when the row shows the step as waiting to run.
TEST_F(RecordingListTest, ThePictureStandsUntilARetryOfRefinementComesDue) {
  const auto dir = addTranscribed("r", "2025-03-01T09:00:00Z");
  const auto due = test::at("2025-04-01T13:00:00Z");
  auto manifest = Archive(home.paths().archive, "UTC").scan().recordings.at("r").manifest;
  // The error below carries the same digest, which ties the failed step to this transcript.
  manifest.transcript->transcriptSHA256 = std::string(64, 'a');
  ProcessingErrorEntry error;
  error.step = RefineStep::summary;
  error.code = "timeout";
  error.attempts = 1;
  // One hour after the time the rows are first loaded for.
  error.nextAttemptAt = due;
  error.transcriptSHA256 = std::string(64, 'a');
  manifest.processingError = error;
  Archive::writeManifest(manifest, dir);
  home.config.settings.processing.enabled = true;
  // Only a summary model is set, and summary is the step whose error was recorded.
  home.config.settings.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "model"};
  test::letChangesSettle();
  SharedCaches shared;
  const auto now = test::at("2025-04-01T12:00:00Z");

  const auto loaded = RecordingList::load(home.config, "UTC", now, {}, shared.caches);
  ASSERT_EQ(loaded.rows.size(), 1u);
  EXPECT_EQ(loaded.rows.front().processing, RecordingRow::Processing::retry(due));
  // The basis carries the moment at which the rows change through time alone. A check needs it
  // because no file changes when a retry comes due.
  EXPECT_EQ(loaded.basis.changesAt, due);
  const auto checkedAt = [&](Timestamp at) {
    return RecordingList::check(home.config, "UTC", at, {}, shared.caches, loaded.basis);
  };
  // At 12:59:59 the picture stands, and at 13:00:00 exactly the attempt counts as due.
  EXPECT_FALSE(checkedAt(due - std::chrono::seconds(1)));
  const auto cameDue = checkedAt(due);
  ASSERT_TRUE(cameDue);
  EXPECT_EQ(cameDue->rows.front().processing, RecordingRow::Processing::of(Kind::waitingForSummary));
  // No other retry is pending, so from here on only a change in what the rows are made from can
  // outdate them.
  EXPECT_FALSE(cameDue->basis.changesAt);
}

TEST_F(RecordingListTest, RefinementStatesFromThePlanner) {
  addTranscribed("r", "2025-03-01T09:00:00Z");
  home.config.settings.processing.enabled = true;
  // With a summary model and no cleanup model, the row waits for its summary and not for cleanup.
  home.config.settings.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "model"};
  EXPECT_EQ(load().front().processing, RecordingRow::Processing::of(Kind::waitingForSummary));
  // The model is still set, so the switch alone turns the row to off.
  home.config.settings.processing.enabled = false;
  EXPECT_EQ(load().front().processing, RecordingRow::Processing::of(Kind::off));
}

TEST(RecordingListProcessingTest, FirstMatchingRuleWins) {
  const auto t1 = test::at("2025-03-01T10:00:00Z");
  const auto t2 = test::at("2025-03-01T11:00:00Z");
  const auto current = RefineDecision::skip(RefineDecision::SkipReason::current);
  const auto off = RefineDecision::skip(RefineDecision::SkipReason::off);
  const auto paused = RefineDecision::held(RefineDecision::HoldReason::paused);
  const auto noKey = RefineDecision::held(RefineDecision::HoldReason::noKey);
  const auto afterCleanup = RefineDecision::held(RefineDecision::HoldReason::cleanup);
  using P = RecordingRow::Processing;
  struct Case {
    RefineDecision cleanup;
    RefineDecision summary;
    P expected;
  };
  // The order of the rules: a failure comes first, cleanup before summary, and beats a wait. Then
  // comes a retry, at the earlier time when both steps wait, so t2 and t1 give t1. A retry beats a
  // pause, and a pause beats a step ready to run. After that the row names the step it waits for,
  // cleanup first. A missing key reads as waiting, and a summary held back by cleanup reads as
  // waiting for cleanup. If nothing is pending, one current step is enough for up to date, and
  // otherwise the row is off.
  const std::vector<Case> cases = {
      {RefineDecision::failed(), RefineDecision::failed(), P::of(Kind::cleanupFailed)},
      {RefineDecision::wait(t1), RefineDecision::failed(), P::of(Kind::summaryFailed)},
      {RefineDecision::wait(t2), RefineDecision::wait(t1), P::retry(t1)},
      {paused, RefineDecision::wait(t2), P::retry(t2)},
      {RefineDecision::run(), paused, P::of(Kind::paused)},
      {noKey, RefineDecision::run(), P::of(Kind::waitingForCleanup)},
      {current, noKey, P::of(Kind::waitingForSummary)},
      {RefineDecision::skip(RefineDecision::SkipReason::off), afterCleanup, P::of(Kind::waitingForCleanup)},
      {current, off, P::of(Kind::upToDate)},
      {off, current, P::of(Kind::upToDate)},
      {off, RefineDecision::skip(RefineDecision::SkipReason::noTranscript), P::of(Kind::off)},
  };
  // The index goes into the failure message, since the cases have no names.
  for (std::size_t index = 0; index < cases.size(); ++index)
    EXPECT_EQ(RecordingList::processing({"r", cases[index].cleanup, cases[index].summary}),
              cases[index].expected)
        << "case " << index;
}

TEST(RecordingStateLabelTest, LabelsInOrderOfTheirRules) {
  const auto now = test::at("2025-03-01T09:00:00Z");
  RecordingRow row;
  row.id = "r";
  // Copies the base row, so no case can affect another.
  const auto with = [&](RecordingRow::State state, RecordingRow::Processing processing) {
    auto copy = row;
    copy.state = state;
    copy.processing = processing;
    return copy;
  };
  using P = RecordingRow::Processing;
  using S = RecordingRow::State;
  // The row's id is "r", so this progress concerns it and the next one does not. Progress on
  // another recording leaves a row's own label alone.
  const JobProgress onThis(JobKind::sync, PassProgress(JobPhase::transcribing, "r", 0, 1));
  const JobProgress onOther(JobKind::sync, PassProgress(JobPhase::transcribing, "other", 0, 1));
  struct Case {
    RecordingRow row;
    std::optional<JobProgress> progress;
    RecordingStateLabel expected;
  };
  // Progress on this very row comes first and hides even a failure. Next the transcription state
  // decides: queued hides a failed cleanup, and waiting hides a pending one. Only a row in state
  // none shows its refinement, where off reads as "Transcribed". A retry on the same day shows the
  // time alone, one on another day adds the date, and one due exactly now reads "Retry due".
  const std::vector<Case> cases = {
      {with(S::failed, P::of(Kind::off)),
       onThis,
       {ProgressText::active(JobPhase::transcribing, JobKind::sync), Tone::active}},
      {with(S::queued, P::of(Kind::cleanupFailed)), onOther, {"Queued", Tone::normal}},
      {with(S::failed, P::of(Kind::off)), std::nullopt, {"Transcription failed", Tone::danger}},
      {with(S::waiting, P::of(Kind::off)),
       onThis,
       {ProgressText::active(JobPhase::transcribing, JobKind::sync), Tone::active}},
      {with(S::waiting, P::of(Kind::waitingForCleanup)),
       onOther,
       {"Waiting for transcription", Tone::normal}},
      {with(S::none, P::of(Kind::off)), std::nullopt, {"Transcribed", Tone::normal}},
      {with(S::none, P::of(Kind::upToDate)), std::nullopt, {"Up to date", Tone::done}},
      {with(S::none, P::of(Kind::waitingForCleanup)), std::nullopt, {"Waiting for cleanup", Tone::normal}},
      {with(S::none, P::of(Kind::waitingForSummary)), std::nullopt, {"Waiting for summary", Tone::normal}},
      {with(S::none, P::of(Kind::paused)), std::nullopt, {"Paused", Tone::normal}},
      {with(S::none, P::of(Kind::cleanupFailed)), std::nullopt, {"Cleanup failed", Tone::danger}},
      {with(S::none, P::of(Kind::summaryFailed)), std::nullopt, {"Summary failed", Tone::danger}},
      {with(S::none, P::retry(test::at("2025-03-01T09:01:00Z"))),
       std::nullopt,
       {"Retry at 09:01", Tone::normal}},
      {with(S::none, P::retry(test::at("2025-03-02T09:00:00Z"))),
       std::nullopt,
       {"Retry at 2025-03-02 09:00", Tone::normal}},
      {with(S::none, P::retry(now)), std::nullopt, {"Retry due", Tone::normal}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index)
    EXPECT_EQ(RecordingStateLabel(cases[index].row, cases[index].progress, now, "UTC"), cases[index].expected)
        << "case " << index;
}

TEST(RecordingStateLabelTest, TimeFollowsTheTimeZone) {
  // In Berlin, one hour ahead of UTC in winter, this is already 00:30 on 2 March. 23:05 UTC
  // becomes 00:05 of that same local day, so the time stands alone. The last case falls on 3 March
  // there and gets its date. Whether a date is shown therefore depends on the day in the given
  // zone.
  const auto now = test::at("2025-03-01T23:30:00Z");
  EXPECT_EQ(RecordingStateLabel::time(test::at("2025-03-01T23:05:00Z"), now, "UTC"), "23:05");
  EXPECT_EQ(RecordingStateLabel::time(test::at("2025-03-01T23:05:00Z"), now, "Europe/Berlin"), "00:05");
  EXPECT_EQ(RecordingStateLabel::time(test::at("2025-03-02T23:05:00Z"), now, "Europe/Berlin"),
            "2025-03-03 00:05");
}

TEST(RetranscribeEstimateTest, CreditsHoursAndLocalMinutes) {
  // Half an hour and an hour and a half in milliseconds, two hours together.
  const std::vector<std::uint64_t> durations{30 * 60000, 90 * 60000};
  const RetranscribeEstimate plain(durations, std::nullopt, false);
  EXPECT_EQ(plain.recordings, 2);
  EXPECT_DOUBLE_EQ(plain.hours, 2.0);
  // 2004 credits for 120 minutes is 16.7 a minute.
  EXPECT_DOUBLE_EQ(plain.credits, 2004.0);
  // The flag adds a fifth: 2004 × 1.2 = 2404.8.
  EXPECT_DOUBLE_EQ(RetranscribeEstimate(durations, std::nullopt, true).credits, 2404.8);
  // A rate that is zero, negative, infinite or NaN is ignored, and the estimate falls back to the
  // one used when no rate is given.
  for (const double rate : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_DOUBLE_EQ(RetranscribeEstimate(durations, rate, false).credits, 2004.0) << rate;
  // A usable rate counts per minute: 120 × 10 = 1200.
  EXPECT_DOUBLE_EQ(RetranscribeEstimate(durations, 10.0, false).credits, 1200.0);
  EXPECT_EQ(RetranscribeEstimate(std::vector<std::uint64_t>{}, std::nullopt, false).credits, 0.0);
  // No audio at all still gives one minute. The other results fit four minutes for each hour,
  // rounded up: 0.26 × 4 = 1.04 gives 2, and 1.1 × 4 = 4.4 gives 5.
  EXPECT_EQ(RetranscribeEstimate::localMinutes(0), 1);
  EXPECT_EQ(RetranscribeEstimate::localMinutes(0.26), 2);
  EXPECT_EQ(RetranscribeEstimate::localMinutes(1.1), 5);
}

} // namespace
} // namespace velmora
