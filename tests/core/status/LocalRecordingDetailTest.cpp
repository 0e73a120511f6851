/*
 * Checks how LocalRecordingDetail::load builds the view of one recording from its folder, manifest
 * and settings: turns and speakers, cleaned texts and corrections, summary, audio and video. The
 * fixture keeps a manifest in memory, place() writes it with its files, and load() reads
 * everything back from disk. Tests then change one file or manifest entry at a time and load
 * again, so the steps within a test build on each other and cannot be reordered freely.
 */
#include "core/status/LocalRecordingDetail.h"
#include "StatusTestSupport.h"
#include "core/foundation/Digest.h"
#include "core/transcribe/CleanedTranscript.h"
#include "core/transcribe/TranscriptEdits.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = RecordingDetailError::Kind;

// Three base turns: speaker_0, a library voice, speaker_0 again, with a
// spacing element that carries a speaker of its own.
const std::string raw =
    R"({"language_code":"en","text":"","words":[)"
    R"({"text":"Hello","type":"word","start":0,"end":1,"speaker_id":"speaker_0"},)"
    R"({"text":" ","type":"spacing","speaker_id":"speaker_9"},)"
    R"({"text":"Hi","type":"word","start":10,"end":11,"speaker_id":"voice_anna"},)"
    R"({"text":"[laughs]","type":"audio_event","start":12,"end":13,"speaker_id":"speaker_7"},)"
    R"({"text":"Bye","type":"word","start":20,"end":21,"speaker_id":"speaker_0"}]})";

// The manifest member is only a draft: place() has to run before load() can find the recording,
// and a later change to the member needs Archive::writeManifest to reach the disk.
class LocalRecordingDetailTest : public ::testing::Test {
protected:
  LocalRecordingDetailTest() {
    manifest = test::plaudRecording("rec", test::at("2025-03-01T09:00:00Z"));
    manifest.transcript = test::transcriptOf(test::audioDigest);
    home.config.settings.transcription.speakerNames = {{"voice_anna", "Anna"}};
  }

  std::filesystem::path place(std::map<std::string, std::string> files = {}) {
    // emplace leaves an existing key alone, so a file passed in by the test wins over these
    // defaults.
    files.emplace("audio.ogg", "abcd");
    files.emplace(".transcript.json", raw);
    return home.addRecording(manifest, files);
  }
  LocalRecordingDetail load() { return LocalRecordingDetail::load(home.config, "rec", "UTC"); }
  // Gives the kind of the failure, or nullopt when loading works. An exception of another type
  // passes through and fails the test.
  std::optional<Kind> failure() {
    try {
      load();
    } catch (const RecordingDetailError& error) {
      return error.kind();
    }
    return std::nullopt;
  }

  test::StatusHome home;
  Manifest manifest;
  // Cleaned texts and corrections name the raw transcript they were made for by this digest; with
  // another one they are ignored.
  const std::string rawSHA = Digest::sha256Hex(raw);
};

std::vector<std::string> textsOf(const LocalRecordingDetail& detail) {
  std::vector<std::string> texts;
  for (const auto& turn : detail.turns) texts.push_back(turn.label + ": " + turn.text);
  return texts;
}

TEST_F(LocalRecordingDetailTest, FailuresSayWhyAndOnlyAMissingRecordingClosesTheDetail) {
  EXPECT_EQ(failure(), Kind::notFound);
  // The transcript file is on disk in this step; the missing manifest entry alone is enough for
  // noTranscript.
  manifest.transcript.reset();
  const auto dir = place();
  EXPECT_EQ(failure(), Kind::noTranscript);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  Archive::writeManifest(manifest, dir);
  // The reverse case: the manifest has its entry again, but the file is gone. The result is the
  // same kind, while a file that exists and does not parse gives unreadable.
  std::filesystem::remove(dir / ".transcript.json");
  EXPECT_EQ(failure(), Kind::noTranscript);
  test::writeFile(dir / ".transcript.json", "{not json");
  EXPECT_EQ(failure(), Kind::unreadable);

  EXPECT_TRUE(RecordingDetailError(Kind::notFound).closesTheDetail());
  EXPECT_FALSE(RecordingDetailError(Kind::unreadable).closesTheDetail());
  EXPECT_EQ(RecordingDetailError(Kind::notFound).description(), "The recording is no longer in the archive");
  EXPECT_EQ(RecordingDetailError(Kind::noTranscript).description(), "The recording has no transcript");
  EXPECT_EQ(RecordingDetailError(Kind::unreadable).description(), "The transcript cannot be read");
}

// Neither speaker_9 on the spacing nor speaker_7 on the audio event gets a turn or an entry in the
// speaker list. So speaker_0 is "Speaker 1", and voice_anna takes the name "Anna" from the
// settings.
TEST_F(LocalRecordingDetailTest, TheRawTranscriptWithSpeakersInOrderOfFirstWord) {
  const auto dir = place({{"speaker-1.ogg", "sample"}});
  const auto detail = load();
  EXPECT_EQ(textsOf(detail), (std::vector<std::string>{"Speaker 1: Hello", "Anna: Hi", "Speaker 1: Bye"}));
  EXPECT_FALSE(detail.cleaned);
  EXPECT_TRUE(detail.isFromPlaud);
  EXPECT_EQ(detail.origin(), std::nullopt);
  EXPECT_EQ(detail.audio, dir / "audio.ogg");
  EXPECT_EQ(detail.media(), (Playback::Media{dir / "audio.ogg", false}));
  using Scope = LocalRecordingDetail::Scope;
  // speaker_0 speaks twice and voice_anna once, hence the closing 2 and 1. The sample file is
  // found through the number in "Speaker 1".
  EXPECT_EQ(detail.speakers,
            (std::vector<LocalRecordingDetail::Speaker>{
                {"speaker_0", "Speaker 1", std::nullopt, Scope::recording, dir / "speaker-1.ogg", 2},
                {"voice_anna", "Anna", "Anna", Scope::library, std::nullopt, 1}}));
}

TEST_F(LocalRecordingDetailTest, CleanedTextsAndCorrectionsApplyOnlyToTheirRawTranscript) {
  CleanedTranscript cleaned;
  cleaned.rawSHA256 = rawSHA;
  cleaned.provider = "anthropic";
  cleaned.model = "m";
  cleaned.turns = {"Hello there.", "Hi.", "Goodbye."};
  TranscriptEdits edits;
  edits.rawSHA256 = rawSHA;
  edits.speakerNames = {{"speaker_0", "Bob"}};
  // The base turns have the indexes 0 to 2, so index 7 is out of range. That discards the edits as
  // a whole: the valid correction of turn 1 and the name Bob go too, while the cleaned texts still
  // apply.
  edits.turns = {{1, "  Hi, Bob.  "}, {7, "nowhere"}};
  const auto dir = place({{".transcript.clean.json", cleaned.encoded()}});
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  EXPECT_EQ(textsOf(load()),
            (std::vector<std::string>{"Speaker 1: Hello there.", "Anna: Hi.", "Speaker 1: Goodbye."}))
      << "a correction beyond the base turns makes the edits not apply";

  // Without the stray index both layers apply, the corrections on top of the cleaned texts. Turn 1
  // becomes "Hi, Bob." with its outer spaces trimmed.
  edits.turns = {{1, "  Hi, Bob.  "}};
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  auto detail = load();
  EXPECT_TRUE(detail.cleaned);
  EXPECT_EQ(textsOf(detail),
            (std::vector<std::string>{"Bob: Hello there.", "Anna: Hi, Bob.", "Bob: Goodbye."}));
  EXPECT_EQ(detail.editedTurns, (std::set<std::size_t>{1}));
  // The text kept for comparison is the cleaned "Hi.", not the raw "Hi".
  EXPECT_EQ(detail.uneditedTexts, (std::map<std::size_t, std::string>{{1, "Hi."}}));
  EXPECT_TRUE(detail.isEdited(detail.turns[1]));
  EXPECT_EQ(detail.speakers.front().name, "Bob");

  // Two cleaned texts for three turns cannot be matched up, so the cleaned version is dropped
  // entirely instead of being used for the first two.
  cleaned.turns.pop_back();
  test::writeFile(dir / Manifest::cleanedTranscriptFile, cleaned.encoded());
  EXPECT_FALSE(load().cleaned);
  // Now the corrections belong to another raw transcript. As the cleaned file is still one text
  // short, the turns fall back to the raw wording.
  edits.rawSHA256 = test::otherDigest;
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  detail = load();
  EXPECT_EQ(textsOf(detail), (std::vector<std::string>{"Speaker 1: Hello", "Anna: Hi", "Speaker 1: Bye"}));
  EXPECT_TRUE(detail.editedTurns.empty());
}

TEST_F(LocalRecordingDetailTest, SummaryAndWhetherTheTranscriptChangedSinceIt) {
  SummaryEntry summary;
  summary.title = "Weekly call";
  summary.file = "summary.md";
  summary.markdownSHA256 = std::string(64, '0');
  manifest.summary = summary;
  const auto dir = place({{"summary.md", "\n## Plan\n- one\n"}});
  auto detail = load();
  EXPECT_EQ(detail.title, "Weekly call");
  EXPECT_FALSE(detail.titleIsUsers);
  // The blank line before the heading and the line break at the end are trimmed.
  EXPECT_EQ(detail.summaryMarkdown, "## Plan\n- one");
  ASSERT_TRUE(detail.summary);
  EXPECT_EQ(detail.summary->size(), 2u);
  EXPECT_TRUE(detail.transcriptChangedSinceSummary);

  // The flag compares the digest stored with the summary to one taken over the markdown of the
  // current turns, so storing the current digest clears it.
  manifest.summary->markdownSHA256 = Digest::sha256Hex(Transcript::markdown(detail.turns));
  Archive::writeManifest(manifest, dir);
  EXPECT_FALSE(load().transcriptChangedSinceSummary);

  // Over the reader's cap the file is still the user's summary, not a missing one.
  std::filesystem::resize_file(dir / "summary.md", std::size_t{16} * 1024 * 1024 + 1);
  detail = load();
  EXPECT_EQ(detail.summary, std::nullopt);
  EXPECT_EQ(detail.oversizedSummary, dir / "summary.md");
  // 16 * 1024 * 1024 = 16777216 bytes is still read, while the one byte more above was not: the
  // cap is inclusive.
  std::filesystem::resize_file(dir / "summary.md", std::size_t{16} * 1024 * 1024);
  EXPECT_EQ(load().oversizedSummary, std::nullopt) << "the cap itself is readable";

  // A missing file is not an oversized one, so both fields end up empty.
  std::filesystem::remove(dir / "summary.md");
  detail = load();
  EXPECT_EQ(detail.summary, std::nullopt);
  EXPECT_EQ(detail.summaryMarkdown, std::nullopt);
  EXPECT_EQ(detail.oversizedSummary, std::nullopt);
  EXPECT_FALSE(detail.transcriptChangedSinceSummary);

  TranscriptEdits edits;
  edits.rawSHA256 = rawSHA;
  edits.turns = {{0, "Hello again"}};
  test::writeFile(dir / Manifest::transcriptEditsFile, edits.encoded());
  // The summary file is still gone, yet the flag is set: it depends on the digest in the manifest
  // and the corrected turns, not on the file.
  EXPECT_TRUE(load().transcriptChangedSinceSummary);
}

TEST_F(LocalRecordingDetailTest, VideoAndAudioOnlyWithTheirRecordedSizes) {
  manifest.origin = "local";
  // The 5 is the recorded size in bytes and matches the content "12345"; the 60000 is the duration
  // in milliseconds.
  manifest.video = VideoEntry{"video.mp4", 5, 60000};
  const auto dir = place({{"video.mp4", "12345"}});
  auto detail = load();
  EXPECT_EQ(detail.video, dir / "video.mp4");
  EXPECT_TRUE(detail.recordedHere());
  EXPECT_FALSE(detail.isFromPlaud);
  EXPECT_EQ(detail.media(), (Playback::Media{dir / "video.mp4", true}));

  // Four bytes instead of the recorded five: the video is no longer offered, but its recorded size
  // and duration are still reported.
  test::writeFile(dir / "video.mp4", "1234");
  detail = load();
  EXPECT_EQ(detail.video, std::nullopt);
  EXPECT_EQ(detail.videoBytes, 5u);
  EXPECT_EQ(detail.videoDurationMs, 60000u);
  EXPECT_EQ(detail.origin(), "Recorded on a computer");

  test::writeFile(dir / "video.mp4", "12345");
  // The video has its five bytes again, but once the audio file is gone media() is empty all the
  // same.
  std::filesystem::remove(dir / "audio.ogg");
  detail = load();
  EXPECT_EQ(detail.audio, std::nullopt);
  EXPECT_EQ(detail.media(), Playback::Media{});
  EXPECT_EQ(detail.speakers.front().sample, std::nullopt);
}

// The video's name comes from a manifest that may have been written
// elsewhere: like the audio's, it names a file of the folder or nothing.
TEST_F(LocalRecordingDetailTest, AVideoNameThatIsNotAPlainNameOfTheFolderIsNotPlayed) {
  manifest.origin = "local";
  manifest.video = VideoEntry{"video.mp4", 5, 60000};
  const auto dir = place({{"video.mp4", "12345"}});
  // Has exactly the recorded five bytes, so the size check cannot be what turns it down; only the
  // name can.
  const auto outside = dir.parent_path() / "outside.mp4";
  test::writeFile(outside, "12345");
  // Both forms would lead out of the folder if simply joined to it: "../" climbs up, and an
  // absolute path on the right of the / operator replaces the left side. In both cases media()
  // falls back to the audio.
  for (const auto& name : {std::string("../outside.mp4"), outside.string()}) {
    SCOPED_TRACE(name);
    manifest.video->file = name;
    Archive::writeManifest(manifest, dir);
    const auto detail = load();
    EXPECT_EQ(detail.video, std::nullopt);
    EXPECT_EQ(detail.media(), (Playback::Media{dir / "audio.ogg", false}));
  }
}

} // namespace
} // namespace velmora
