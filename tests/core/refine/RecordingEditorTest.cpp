/*
 * Applies title, turn text and speaker name changes to a recording in a temporary archive and
 * compares what ends up on disk: the manifest, the corrections file, the Markdown and the folder
 * name. The fixture places one transcribed recording, and each change goes through a newly built
 * editor, so one change affects the next through files alone. Where nothing may be written, the
 * test compares the whole tree before and after. Several tests build by hand the state that an
 * interrupted run leaves and check that the next change completes it.
 */
#include "core/refine/RecordingEditor.h"

#include "RefineTestSupport.h"
#include "core/transcribe/TranscriptEdits.h"
#include "support/ExFatFileSystem.h"
#include "support/LeasedFile.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::readFile;
using test::thrownBy;
using Range = Transcript::Range;

const auto startAt = test::instant("2024-05-01T10:00:00Z");
const auto now = test::instant("2024-06-01T08:00:00Z");
// A second time for repeated changes: if an entry were written again, it would carry this time
// instead of the first.
const auto later = test::instant("2024-06-02T08:00:00Z");
// The folder's name without a title. A title is added after it with a space between.
const std::string identity = "2024-05-01_1000";
// Two library voices of one name show as one displayed turn over base turns [0, 2).
const Transcript::Names names{{"voice_a", "Ann"}, {"voice_b", "Ann"}};
// Base turns 0 and 1 are the two voices shown as Ann, and 2 and 3 are speakers without a name. The
// turns start ten seconds apart, which is why speaker_2 appears at 00:00:20.
const auto raw = test::rawTranscript(
    {{"voice_a", "hello"}, {"voice_b", "there"}, {"speaker_2", "good morning"}, {"speaker_3", "hi all"}});

// The recording member keeps the state from before any change. Once a title has renamed the
// folder, its path is out of date and the value returned by apply has to be used.
class RecordingEditorTest : public testing::Test {
protected:
  RecordingEditorTest() {
    recording = test::placeTranscribed(dir.path(), "rec-1", startAt, identity, raw, names);
  }

  LocalRecording apply(const RecordingChange& change, bool renameFolders = true, Timestamp at = now) {
    return RecordingEditor(Archive(dir.path(), "UTC"), names, renameFolders).apply(change, "rec-1", at);
  }
  // Gives back the error a change ends with, so that a test can compare it and then look at the
  // files.
  RecordingEditError refused(const RecordingChange& change, const std::string& id = "rec-1") {
    return thrownBy<RecordingEditError>(
        [&] { RecordingEditor(Archive(dir.path(), "UTC"), names, true).apply(change, id, now); });
  }
  // Reads from the folder's first name, so it serves the tests that change text or speakers and
  // leave the folder where it is.
  std::string markdown() const { return readFile(recording.dir / "transcript.md"); }
  std::optional<TranscriptEdits> edits() const { return TranscriptEdits::load(recording.dir); }
  // Takes in the whole temporary folder and not just the recording, so a file written beside the
  // recording shows up too.
  std::map<std::string, std::string> files() const { return test::filesUnder(dir.path()); }

  test::TempDir dir;
  LocalRecording recording;
};

TEST_F(RecordingEditorTest, ATitleGoesIntoTheManifestAndNamesTheFolder) {
  // The outer spaces and the Markdown emphasis are removed before the title is stored or used in
  // the folder name.
  const auto titled = apply(RecordingChange::title("  **Team plans**  "));
  EXPECT_EQ(titled.dir, recording.dir.parent_path() / (identity + " Team plans"));
  // The third value is the suffix written to the folder. It is stored next to the title so that a
  // later change can tell this suffix from a name the user typed.
  EXPECT_EQ(titled.manifest.title, (TitleEntry{"Team plans", now, "Team plans"}));
  EXPECT_EQ(Archive::readManifest(titled.dir), titled.manifest);

  const auto before = files();
  // The later time makes a rewrite visible: the stored entry would no longer equal the first one.
  EXPECT_EQ(apply(RecordingChange::title("Team plans"), true, later), titled)
      << "the same title writes nothing";
  EXPECT_EQ(files(), before);
}

TEST_F(RecordingEditorTest, TheSameTitleStillRenamesAFolderThatLagsBehind) {
  // With renaming off, the manifest has the title while the folder keeps its bare name.
  apply(RecordingChange::title("Team plans"), false);
  EXPECT_TRUE(std::filesystem::exists(recording.dir));
  // The title itself has not changed now, so leaving early for that reason would keep the folder
  // behind for good.
  const auto renamed = apply(RecordingChange::title("Team plans"));
  EXPECT_EQ(renamed.dir.filename(), identity + " Team plans");
}

// A retitle killed after the folder's rename, before the manifest recorded
// the new name: the folder carries the manifest's title, which makes it the
// archive's name, and the next title renames it again.
TEST_F(RecordingEditorTest, AFolderRenamedBeforeItsNameWasRecordedFollowsTheNextTitle) {
  const auto first = apply(RecordingChange::title("Team plans"));
  // These steps build the interrupted state in the order of a real retitle: the manifest gets the
  // new title first, then the folder moves, and the final record of the new suffix is left out.
  auto cutShort = first.manifest;
  ASSERT_TRUE(cutShort.setTitle("Road map", now));
  Archive::writeManifest(cutShort, first.dir);
  const auto renamed = first.dir.parent_path() / (identity + " Road map");
  std::filesystem::rename(first.dir, renamed);

  const auto titled = apply(RecordingChange::title("Budget"), true, later);
  // A suffix that is not recognised counts as the user's own name and stays, so "Road map" has to
  // be accepted as the archive's for the folder to move on to "Budget".
  EXPECT_EQ(titled.dir.filename(), identity + " Budget");
  EXPECT_EQ(Archive::readManifest(titled.dir).title, (TitleEntry{"Budget", later, "Budget"}));
}

// On a volume that refuses a title's characters the folder takes the name
// the volume takes; a retitle cut short there, and every later title, is
// followed as anywhere else.
TEST(RecordingEditorOnExFatTest, TitlesTheVolumeRefusesNameTheFolderAsItTakesThem) {
  test::ExFatFileSystem volume;
  // The volume cannot be set up on every machine, and the test is then skipped with the reason
  // instead of failing.
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const auto placed = test::placeTranscribed(volume.root(), "rec-1", startAt, identity, raw, names);
  const auto apply = [&](const std::string& title, Timestamp at) {
    return RecordingEditor(Archive(volume.root(), "UTC"), names, true)
        .apply(RecordingChange::title(title), "rec-1", at);
  };
  const auto first = apply("What now?", now);
  // The folder loses the question mark, but the manifest keeps it in both the title and the
  // suffix. Comparing the folder with the suffix therefore has to allow for the characters the
  // volume refuses.
  EXPECT_EQ(first.dir, placed.dir.parent_path() / (identity + " What now"));
  EXPECT_EQ(first.manifest.title, (TitleEntry{"What now?", now, "What now?"}));

  auto cutShort = first.manifest;
  ASSERT_TRUE(cutShort.setTitle("Road map | Q3", now));
  Archive::writeManifest(cutShort, first.dir);
  // The name this volume gives to "Road map | Q3": the bar goes and a single space remains. The
  // hand-made rename has to match it exactly, or the folder would look like one the user named.
  const auto renamed = first.dir.parent_path() / (identity + " Road map Q3");
  std::filesystem::rename(first.dir, renamed);
  const auto titled = apply("Budget", later);
  EXPECT_EQ(titled.dir.filename(), identity + " Budget");
  EXPECT_EQ(Archive::readManifest(titled.dir).title, (TitleEntry{"Budget", later, "Budget"}));
}

TEST_F(RecordingEditorTest, RemovingTheTitleTakesTheWrittenSuffixOffTheFolderFirst) {
  apply(RecordingChange::title("Team plans"));
  // An empty title means removal. The suffix to take off is recorded in the title's own entry, so
  // it has to be used before that entry is gone.
  const auto bare = apply(RecordingChange::title(""));
  EXPECT_EQ(bare.dir, recording.dir);
  EXPECT_FALSE(bare.manifest.title);
  EXPECT_EQ(Archive::readManifest(recording.dir), bare.manifest);
}

TEST_F(RecordingEditorTest, RemovingTheTitleOfASummarisedRecordingNamesItAfterTheSummary) {
  auto manifest = recording.manifest;
  manifest.summary = SummaryEntry{"Summary Title", "summary.md", "anthropic", "m", "h", now};
  // The editor reads the manifest from disk, so changing the copy in memory would have no effect
  // on it.
  Archive::writeManifest(manifest, recording.dir);
  apply(RecordingChange::title("Team plans"));
  const auto result = apply(RecordingChange::title(""));
  // The title took precedence over the summary while it was there. Without it the folder takes the
  // summary's title, and the suffix is now recorded in the summary's entry.
  EXPECT_EQ(result.dir.filename(), identity + " Summary Title");
  EXPECT_EQ(result.manifest.summary->folderSuffix, "Summary Title");
}

TEST_F(RecordingEditorTest, ATitleOfMoreThan120CharactersIsRefusedAndNothingWritten) {
  const auto before = files();
  EXPECT_EQ(refused(RecordingChange::title(std::string(121, 'a'))), RecordingEditError::invalidTitle());
  EXPECT_EQ(files(), before);
  // Exactly 120 characters are still accepted, and the title is stored in full.
  EXPECT_EQ(apply(RecordingChange::title(std::string(120, 'a'))).manifest.title->text, std::string(120, 'a'));
}

TEST_F(RecordingEditorTest, ACorrectedTurnIsStoredWithItsSpanAndRenderedAtOnce) {
  // The range covers both base turns shown as Ann's single turn, with its end not included.
  apply(RecordingChange::turnText({0, 2}, "  Hello there!  "));
  const auto stored = edits();
  ASSERT_TRUE(stored);
  // The text is stored under the first base turn, and the span tells that it replaces two of them,
  // so the second voice's "there" is not shown again below it.
  EXPECT_EQ(stored->turns, (std::map<std::int64_t, std::string>{{0, "Hello there!"}}));
  EXPECT_EQ(stored->spans, (std::map<std::int64_t, std::int64_t>{{0, 2}}));
  EXPECT_EQ(stored->changedAt, now);
  EXPECT_TRUE(markdown().starts_with("**Ann** [00:00:00]\n\nHello there!\n"));

  apply(RecordingChange::turnText({2, 3}, "Good morning."));
  EXPECT_EQ(edits()->spans.count(2), 0u) << "a single base turn stores no span";
}

TEST_F(RecordingEditorTest, TypingTheOriginalTextBackRevertsTheTurn) {
  const auto original = markdown();
  apply(RecordingChange::turnText({2, 3}, "Good morning."));
  // Spaces at the ends are ignored in the comparison, so this equals the raw text. With the last
  // correction gone the file is removed instead of being left empty.
  apply(RecordingChange::turnText({2, 3}, " good morning "));
  EXPECT_FALSE(std::filesystem::exists(recording.dir / ".transcript.edits.json"));
  EXPECT_EQ(markdown(), original);
}

TEST_F(RecordingEditorTest, TheCleanedTextIsWhatATurnRevertsTo) {
  // The cleaned transcript names the raw transcript it was made from by this hash, so the one
  // written here has to carry the real value.
  const auto sha = StoredTranscript::read(recording.dir, *recording.manifest.transcript).sha256;
  test::writeFile(
      recording.dir / ".transcript.clean.json",
      CleanedTranscript{1, sha, "anthropic", "m", {"Hello", "there.", "Good morning.", "Hi all."}}.encoded());
  apply(RecordingChange::turnText({2, 3}, "Morning!"));
  // The name keeps the corrections file in existence after the turn is reverted, so the checks
  // below have something to load.
  apply(RecordingChange::speakerName("speaker_2", "Bo"));
  // This matches the cleaned text and differs from the raw "good morning". The correction is
  // dropped, which shows that the cleaned text is the one compared.
  apply(RecordingChange::turnText({2, 3}, "Good morning."));
  EXPECT_EQ(edits()->turns.size(), 0u);
  EXPECT_EQ(edits()->speakerNames, (std::map<std::string, std::string>{{"speaker_2", "Bo"}}));
  EXPECT_TRUE(markdown().find("**Bo** [00:00:20]\n\nGood morning.") != std::string::npos);
}

TEST_F(RecordingEditorTest, AnUnidentifiedSpeakerIsNamedForThisRecordingOnly) {
  // The tab inside the name becomes a space and the ends are trimmed before the name is stored.
  apply(RecordingChange::speakerName("speaker_2", "  Bo\tLee "));
  EXPECT_EQ(edits()->speakerNames, (std::map<std::string, std::string>{{"speaker_2", "Bo Lee"}}));
  EXPECT_TRUE(markdown().find("**Bo Lee** [00:00:20]") != std::string::npos);

  const auto before = files();
  apply(RecordingChange::speakerName("speaker_2", "Bo Lee"), true, later);
  EXPECT_EQ(files(), before) << "the same name writes nothing, not even the time";

  // A blank name takes the correction back, unlike a blank turn text, which is refused. The
  // speaker then shows as "Speaker 1" although the key is speaker_2, because the two voices before
  // it have library names.
  apply(RecordingChange::speakerName("speaker_2", "   "));
  EXPECT_FALSE(std::filesystem::exists(recording.dir / ".transcript.edits.json"));
  EXPECT_TRUE(markdown().find("**Speaker 1** [00:00:20]") != std::string::npos);
}

// A save killed between its two writes leaves the corrections stored and
// the Markdown as it was: saving the same correction again renders it.
TEST_F(RecordingEditorTest, TheSameCorrectionStillRendersAMarkdownThatLagsBehind) {
  const struct {
    const char* name;
    RecordingChange change;
    const char* shown;
  } cases[] = {{"speaker name", RecordingChange::speakerName("speaker_2", "Bo"), "**Bo** [00:00:20]"},
               {"turn text", RecordingChange::turnText({3, 4}, "Hi, all!"), "Hi, all!"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Both cases work on the same recording, so in the second round this text already contains the
    // name from the first.
    const auto before = markdown();
    apply(each.change);
    test::writeFile(recording.dir / "transcript.md", before);

    // The corrections on disk already hold this change, so the time stays at the first save while
    // the Markdown is written again.
    apply(each.change, true, later);
    EXPECT_NE(markdown().find(each.shown), std::string::npos);
    EXPECT_EQ(edits()->changedAt, now) << "the corrections were not saved again";
  }
}

TEST_F(RecordingEditorTest, AStaleCorrectionsFileIsReplaced) {
  // The hash belongs to no transcript here, so these corrections were made for other text. The old
  // name for speaker_2 is dropped and not merged with the new one.
  auto stale = TranscriptEdits{1, std::string(64, 'f'), startAt, {{"speaker_2", "Old"}}, {}, {}};
  test::writeFile(recording.dir / ".transcript.edits.json", stale.encoded());
  apply(RecordingChange::speakerName("speaker_3", "Cy"));
  EXPECT_EQ(edits()->speakerNames, (std::map<std::string, std::string>{{"speaker_3", "Cy"}}));
  EXPECT_NE(edits()->rawSHA256, stale.rawSHA256);
}

// Corrections that cannot be read at this moment are not corrections that
// are not there: writing fresh ones over them would lose the user's work.
TEST_F(RecordingEditorTest, CorrectionsThatCannotBeReadNowAreNeverWrittenOver) {
  apply(RecordingChange::speakerName("speaker_2", "Bo"));
  const auto before = files();
  {
    // The file is held for this block alone, and the same change is accepted once it is released.
    test::LeasedFile busy(recording.dir / ".transcript.edits.json");
    EXPECT_EQ(refused(RecordingChange::speakerName("speaker_3", "Cy")), RecordingEditError::unreadable());
  }
  EXPECT_EQ(files(), before);

  apply(RecordingChange::speakerName("speaker_3", "Cy"));
  // The earlier name is still there beside the new one, so the refused attempt cost nothing.
  EXPECT_EQ(edits()->speakerNames,
            (std::map<std::string, std::string>{{"speaker_2", "Bo"}, {"speaker_3", "Cy"}}));
}

TEST_F(RecordingEditorTest, RefusedChangesLeaveEveryFileAsItWas) {
  const auto other =
      test::placeTranscribed(dir.path(), "rec-2", startAt + std::chrono::hours(1), "2024-05-01_1100", raw);
  auto noTranscript = other.manifest;
  // The transcript files stay in the folder; it is the missing manifest entry that makes the
  // recording count as having no transcript.
  noTranscript.transcript.reset();
  Archive::writeManifest(noTranscript, other.dir);
  const auto third =
      test::placeTranscribed(dir.path(), "rec-3", startAt + std::chrono::hours(2), "2024-05-01_1200", raw);
  test::writeFile(third.dir / ".transcript.json", "not a transcript");
  // Taken after the two damaged recordings are set up, so the comparison covers all three.
  const auto before = files();
  struct Case {
    const char* name;
    RecordingChange change;
    std::string id;
    RecordingEditError error;
  };
  // Range 0 to 1 is half of the turn displayed for 0 to 2, and a correction has to cover the
  // displayed turn as a whole. Turn 4 is past the last of the four. A name can be given to a
  // numbered speaker who occurs in this transcript, so a library voice, "speaker_x" and
  // "speaker_7" are all refused.
  const std::vector<Case> cases{
      {"not in the archive", RecordingChange::title("x"), "rec-9", RecordingEditError::notFound()},
      {"no transcript", RecordingChange::speakerName("speaker_1", "x"), "rec-2",
       RecordingEditError::noTranscript()},
      {"unreadable", RecordingChange::turnText({0, 1}, "x"), "rec-3", RecordingEditError::unreadable()},
      {"a blank text", RecordingChange::turnText({0, 2}, " \n "), "rec-1", RecordingEditError::blankText()},
      {"part of a turn", RecordingChange::turnText({0, 1}, "x"), "rec-1", RecordingEditError::unknownTurn()},
      {"no such turn", RecordingChange::turnText({4, 5}, "x"), "rec-1", RecordingEditError::unknownTurn()},
      {"a library voice", RecordingChange::speakerName("voice_a", "x"), "rec-1",
       RecordingEditError::unknownSpeaker()},
      {"not numbered", RecordingChange::speakerName("speaker_x", "x"), "rec-1",
       RecordingEditError::unknownSpeaker()},
      {"not in this transcript", RecordingChange::speakerName("speaker_7", "x"), "rec-1",
       RecordingEditError::unknownSpeaker()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(c.change, c.id), c.error);
    EXPECT_EQ(files(), before);
  }
  EXPECT_FALSE(RecordingChange::canSave(" \n "));
  EXPECT_EQ(RecordingChange::turnText({0, 1}, "x").kind(), "turn text");
}

TEST_F(RecordingEditorTest, AMarkdownNameOutsideTheFolderIsNeverWritten) {
  auto manifest = recording.manifest;
  // The path leads to the folder above the recording, which still lies in the temporary tree, so a
  // file written there would show in the comparison.
  manifest.transcript->file = "../escaped.md";
  Archive::writeManifest(manifest, recording.dir);
  const auto before = files();
  // The error gives the usual file name and not the path from the manifest. The unchanged files
  // also show that no corrections were saved before the refusal.
  EXPECT_EQ(refused(RecordingChange::speakerName("speaker_2", "Bo")),
            RecordingEditError::cannotWrite("transcript.md"));
  EXPECT_EQ(files(), before);
}

} // namespace
} // namespace velmora
