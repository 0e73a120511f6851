/*
 * Checks how the recordings of an archive become a plan of what to transcribe. candidates() turns
 * scanned manifests and the files beside them into TranscriptionCandidate values, plan() gives
 * each chosen candidate one action, and withoutAudioInChange() then withdraws transcriptions whose
 * audio bytes do not match the manifest. The fixture's tests build real folders on disk and mostly
 * check the first and last step; the plan tests build candidates by hand and need no files. Tests
 * that need links are skipped on a volume that holds none.
 */
#include "core/transcribe/TranscribePlanner.h"

#include "core/archive/Archive.h"
#include "core/archive/Manifest.h"
#include "core/foundation/Digest.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace velmora {
namespace {

using Action = TranscribeAction;

Timestamp at(std::int64_t seconds) { return Timestamp::fromParts(seconds, 0); }

// The digest of the audio bytes every folder holds unless its case says otherwise.
const std::string audioDigest = Digest::sha256Hex("opus");
const std::string otherDigest = std::string(64, 'b');

// One recording folder of a real archive, shaped by the case.
struct Folder {
  const char* id;
  bool audioEntry = true;
  // What lies on disk, apart from what the manifest says: nullopt leaves the file out even when
  // there is an audio entry.
  std::optional<std::string> audioBytes = "opus";
  std::optional<std::string> transcriptFor = std::nullopt; // audio digest of the transcript entry
  // What stands at transcript.md; link is a symbolic link to a regular file.
  enum class Markdown { file, none, folder, link } markdown = Markdown::file;
};

class TranscribePlannerTest : public ::testing::Test {
protected:
  test::TempDir dir;
  Archive archive{dir / "archive", "UTC"};

  // Writes the manifest and the files independently, so a case can make them disagree. An audio
  // entry has size 4 and the digest of "opus": "opus!" differs from it in size, "OPUS" only in its
  // digest. No raw transcript is written, and the transcript entry gets no digest of one.
  void put(const Folder& folder, std::int64_t start) {
    auto manifest = Manifest::forNewRecording(folder.id, "Talk", at(start), 90'000, at(start));
    if (folder.audioEntry) manifest.audio = AudioEntry{"audio.ogg", 4, std::nullopt, audioDigest};
    if (folder.transcriptFor) {
      TranscriptEntry entry;
      entry.file = "transcript.md";
      entry.rawFile = ".transcript.json";
      entry.audioSHA256 = *folder.transcriptFor;
      manifest.transcript = entry;
    }
    const auto path = archive.createFolder(manifest);
    if (folder.audioBytes) test::writeFile(path / "audio.ogg", *folder.audioBytes);
    switch (folder.markdown) {
    case Folder::Markdown::file:
      test::writeFile(path / "transcript.md", "**Speaker 1** [00:00:00]\n\nHi\n");
      break;
    case Folder::Markdown::none:
      break;
    case Folder::Markdown::folder:
      std::filesystem::create_directories(path / "transcript.md");
      break;
    case Folder::Markdown::link:
      test::writeFile(path / "elsewhere.md", "x");
      std::filesystem::create_symlink("elsewhere.md", path / "transcript.md");
      break;
    }
  }
};

TEST_F(TranscribePlannerTest, CandidatesComeFromTheManifestAndTheMarkdownFile) {
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  struct Case {
    Folder folder;
    bool hasAudio;
    bool hasTranscript;
    bool current;
  };
  // hasTranscript follows the manifest's entry alone, so it stays true when the Markdown file is
  // gone. A transcript is current only if the audio is present at the size in the manifest, the
  // entry names that audio's digest and transcript.md leads to a regular file; a link to one is
  // enough.
  const std::vector<Case> cases{
      {{"current", true, "opus", audioDigest}, true, true, true},
      {{"no-audio-entry", false, std::nullopt}, false, false, false},
      {{"audio-missing", true, std::nullopt, audioDigest}, false, true, false},
      {{"audio-resized", true, "opus!", audioDigest}, false, true, false},
      {{"other-audio", true, "opus", otherDigest}, true, true, false},
      {{"markdown-deleted", true, "opus", audioDigest, Folder::Markdown::none}, true, true, false},
      {{"markdown-folder", true, "opus", audioDigest, Folder::Markdown::folder}, true, true, false},
      {{"markdown-link", true, "opus", audioDigest, Folder::Markdown::link}, true, true, true},
      {{"never-transcribed", true, "opus", std::nullopt, Folder::Markdown::none}, true, false, false},
  };
  std::int64_t start = 1'700'000'000;
  for (const auto& c : cases) put(c.folder, start += 3600);

  std::map<std::string, TranscriptionCandidate> byID;
  for (auto& candidate : TranscribePlanner::candidates(archive.scan().recordings))
    byID.emplace(candidate.id, std::move(candidate));
  ASSERT_EQ(byID.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.id);
    const auto& candidate = byID.at(c.folder.id);
    EXPECT_EQ(candidate.audioSHA256.has_value(), c.hasAudio);
    EXPECT_EQ(candidate.hasTranscript, c.hasTranscript);
    EXPECT_EQ(candidate.transcriptCurrent, c.current);
    EXPECT_EQ(candidate.durationMs, 90'000u);
  }

  // The transcripts a look found not current give the same candidates
  // without looking: only those whose manifest binds them to the present audio.
  const auto recordings = archive.scan().recordings;
  RecordingFiles files;
  const auto notCurrent = TranscribePlanner::transcriptsNotCurrent(recordings, files);
  // other-audio, audio-missing and audio-resized are not current either, but candidates() finds
  // that without this set.
  EXPECT_EQ(notCurrent, (std::set<std::string>{"markdown-deleted", "markdown-folder"}));
  EXPECT_EQ(TranscribePlanner::candidates(recordings, notCurrent), TranscribePlanner::candidates(recordings));
}

// A raw transcript written after its manifest (a transcription cut short, a
// file brought in without its manifest) must be the one the manifest binds.
// Checked through the record of verified files, so must one that looks older
// (damaged or restored with its old time); the quick look of views misses it.
TEST_F(TranscribePlannerTest, ARawTranscriptMustBeTheOneItsManifestBinds) {
  struct Case {
    const char* id;
    std::string raw;
    std::chrono::seconds newerThanManifest;
    bool current;
    bool currentAtAQuickLook;
  };
  const std::vector<Case> cases{
      {"bound", R"({"words":[]})", std::chrono::seconds(10), true, true},
      {"bound-older", R"({"words":[]})", std::chrono::seconds(-10), true, true},
      {"cut-short", R"({"words":["new"]})", std::chrono::seconds(10), false, false},
      {"older-than-its-manifest", R"({"words":["new"]})", std::chrono::seconds(-10), false, true},
  };
  std::int64_t start = 1'700'000'000;
  for (const auto& c : cases) {
    put({c.id, true, "opus", audioDigest}, start += 3600);
    auto recording = archive.scan().recordings.at(c.id);
    // All four manifests bind the digest of an empty word list, so the raw files of the last two
    // cases do not match.
    recording.manifest.transcript->transcriptSHA256 = Digest::sha256Hex(R"({"words":[]})");
    Archive::writeManifest(recording.manifest, recording.dir);
    test::writeFile(recording.dir / ".transcript.json", c.raw);
    // Both times: FUSE's exFAT ignores a modification time set alone.
    const auto setTimes = [](const std::filesystem::path& file, std::time_t at) {
      const timespec times[2] = {{at, 0}, {at, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    const auto written = ::time(nullptr) - 3600;
    // Times are set after both files are written, since each write would bring in the current
    // time.
    setTimes(recording.dir / ".manifest.json", written);
    setTimes(recording.dir / ".transcript.json", written + c.newerThanManifest.count());
  }
  const auto recordings = archive.scan().recordings;
  // The result of find_if is used unchecked, which holds as long as every folder in the archive
  // comes from a case.
  const auto caseOf = [&](const TranscriptionCandidate& candidate) {
    return *std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.id == candidate.id; });
  };
  VerifiedFiles verified;
  // With VerifiedFiles the raw file's digest is compared whatever its time, which exposes
  // older-than-its-manifest.
  for (const auto& candidate : TranscribePlanner::candidates(recordings, verified))
    EXPECT_EQ(candidate.transcriptCurrent, caseOf(candidate).current) << candidate.id;
  // Without it the digest matters only for a raw file newer than its manifest: cut-short is 10
  // seconds newer and is caught, older-than-its-manifest is 10 seconds older and passes.
  for (const auto& candidate : TranscribePlanner::candidates(recordings))
    EXPECT_EQ(candidate.transcriptCurrent, caseOf(candidate).currentAtAQuickLook) << candidate.id;
  RecordingFiles files;
  EXPECT_EQ(TranscribePlanner::transcriptsNotCurrent(recordings, files), std::set<std::string>{"cut-short"});

  // The quick look takes the manifest's time the scan saw, and looks at the
  // manifest file itself only for a recording that no scan found.
  auto cutShort = recordings.at("cut-short");
  // The raw file is 10 seconds newer than the manifest on disk. With the scanned time moved on by
  // 60 it looks 50 seconds older, so its digest is not compared.
  cutShort.manifestFile->modifiedSeconds += 60;
  EXPECT_TRUE(TranscribePlanner::candidates({{"cut-short", cutShort}}).front().transcriptCurrent);
  // With no scanned time the real one on disk counts again, and the mismatch is found.
  cutShort.manifestFile.reset();
  EXPECT_FALSE(TranscribePlanner::candidates({{"cut-short", cutShort}}).front().transcriptCurrent);
}

// Audio of the manifest's size but other bytes is a change in progress: a
// pull or download placed the new audio and was cut short before the new
// manifest. Transcribing it would bind a transcript to audio it was not made
// from, and replace what the next sync brings; it waits for that sync.
TEST_F(TranscribePlannerTest, AudioUnlikeItsManifestIsNoAudioToTranscribeYet) {
  put({"audio-replaced", true, "OPUS", std::nullopt, Folder::Markdown::none}, 1'700'000'000);
  put({"audio-bound", true, "opus", std::nullopt, Folder::Markdown::none}, 1'700'003'600);
  // Its transcript entry names the digest the manifest has for the audio. Being forced asks for a
  // new transcript anyway, and the changed bytes still prevent it.
  put({"transcribed-replaced", true, "OPUS", audioDigest}, 1'700'007'200);
  const auto recordings = archive.scan().recordings;

  VerifiedFiles verified;
  // A withdrawn action is turned into a skip, not dropped, so all three recordings keep their
  // place in the order of start.
  const auto actions = TranscribePlanner::withoutAudioInChange(
      TranscribePlanner::plan(TranscribePlanner::candidates(recordings, verified),
                              {.forced = {"transcribed-replaced"}}, at(1'800'000'000)),
      recordings, verified);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], (Action{Action::Skip{"audio-replaced", Action::SkipReason::noAudio}}));
  EXPECT_EQ(actions[1].kind(), Action::Kind::transcribe);
  EXPECT_EQ(actions[2], (Action{Action::Skip{"transcribed-replaced", Action::SkipReason::noAudio}}));
}

// A folder, a missing path, a dangling link and a path that runs through a file all give false,
// with no exception to end the test.
TEST(TranscribePlannerRegularFileTest, OnlyRegularFilesCount) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(TranscribePlanner::isRegularFile(dir / "file"));
  EXPECT_FALSE(TranscribePlanner::isRegularFile(dir.path()));
  EXPECT_FALSE(TranscribePlanner::isRegularFile(dir / "missing"));
  EXPECT_FALSE(TranscribePlanner::isRegularFile(dir / "dangling"));
  EXPECT_FALSE(TranscribePlanner::isRegularFile(dir / "file" / "below"));
}

// Without audio the record names no digest and holds for whatever audio the recording has; with
// one it holds for that audio only.
TranscriptionErrorEntry record(FailureClass failureClass, std::uint32_t attempts,
                               std::optional<Timestamp> next,
                               std::optional<std::string> audio = std::nullopt) {
  return {failureClass, "http_500", 500, attempts, at(0), next, std::move(audio)};
}

// The cases together give the rules. Missing audio is skipped first, then a current transcript
// unless forced. A record for this audio comes next unless retry is set: a rejection or used-up
// attempts give Failed, a next attempt still ahead gives Wait. Whatever is left is transcribed.
// Force therefore overrides the up-to-date rule, but not the record.
TEST(TranscribePlanTest, EachRecordingGetsTheActionOfTheFirstRuleThatHolds) {
  const auto now = at(1'000'000);
  const auto transient = FailureClass::transient;
  struct Case {
    const char* name;
    TranscriptionCandidate candidate;
    TranscribePlanOptions options;
    Action expected;
  };
  const auto candidate = [](std::optional<std::string> audio, bool has, bool current,
                            std::optional<TranscriptionErrorEntry> error = std::nullopt) {
    return TranscriptionCandidate{"r", at(0), 5'000, std::move(audio), has, current, std::move(error)};
  };
  const TranscribePlanOptions plain;
  const TranscribePlanOptions forced{{"r"}};
  const TranscribePlanOptions retry{{}, true};
  // The last value is the attempt limit; at 0 even a record with 0 attempts has reached it and
  // fails.
  const TranscribePlanOptions noAttempts{{}, false, std::nullopt, 0};
  // The second value is true where a transcript exists already and is to be replaced, current or
  // not.
  const Action transcribeNew{Action::Transcribe{"r", false, 5'000}};
  const Action transcribeAgain{Action::Transcribe{"r", true, 5'000}};
  // Boundaries with now at 1'000'000: a next attempt at 999'999 or 1'000'000 is due, one at
  // 1'000'001 waits. With the default limit, 2 attempts leave room for another and 3 do not.
  const std::vector<Case> cases{
      {"no audio, even when forced with a record",
       candidate(std::nullopt, false, false, record(transient, 1, {})),
       forced,
       {Action::Skip{"r", Action::SkipReason::noAudio}}},
      {"current",
       candidate(audioDigest, true, true),
       plain,
       {Action::Skip{"r", Action::SkipReason::upToDate}}},
      {"current but forced", candidate(audioDigest, true, true), forced, transcribeAgain},
      {"forced with a rejection for this audio",
       candidate(audioDigest, true, true, record(FailureClass::rejected, 1, {})),
       forced,
       {Action::Failed{"r"}}},
      {"forced and waiting",
       candidate(audioDigest, true, true, record(transient, 1, at(1'000'001))),
       forced,
       {Action::Wait{"r", at(1'000'001)}}},
      {"never transcribed", candidate(audioDigest, false, false), plain, transcribeNew},
      {"transcript of other audio", candidate(audioDigest, true, false), plain, transcribeAgain},
      {"record of other audio starts afresh",
       candidate(audioDigest, false, false, record(FailureClass::rejected, 9, {}, otherDigest)), plain,
       transcribeNew},
      {"record naming this audio",
       candidate(audioDigest, false, false, record(FailureClass::rejected, 1, {}, audioDigest)),
       plain,
       {Action::Failed{"r"}}},
      {"retry ignores a rejection",
       candidate(audioDigest, false, false, record(FailureClass::rejected, 1, {})), retry, transcribeNew},
      {"retry ignores the attempt limit",
       candidate(audioDigest, true, false, record(transient, 3, at(2'000'000))), retry, transcribeAgain},
      {"attempts at the limit",
       candidate(audioDigest, false, false, record(transient, 3, at(1))),
       plain,
       {Action::Failed{"r"}}},
      {"next attempt a second ago", candidate(audioDigest, false, false, record(transient, 2, at(999'999))),
       plain, transcribeNew},
      {"next attempt now", candidate(audioDigest, false, false, record(transient, 2, now)), plain,
       transcribeNew},
      {"next attempt in a second",
       candidate(audioDigest, false, false, record(transient, 2, at(1'000'001))),
       plain,
       {Action::Wait{"r", at(1'000'001)}}},
      {"no next attempt", candidate(audioDigest, false, false, record(transient, 2, std::nullopt)), plain,
       transcribeNew},
      {"no attempts allowed",
       candidate(audioDigest, false, false, record(transient, 0, std::nullopt)),
       noAttempts,
       {Action::Failed{"r"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto actions = TranscribePlanner::plan({c.candidate}, c.options, now);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], c.expected);
  }
}

TEST(TranscribePlanTest, OldestFirstThenByIDBytesAndOnlyTheChosenIDs) {
  const auto make = [](std::string id, std::int64_t start, std::int32_t nanoseconds = 0) {
    return TranscriptionCandidate{std::move(id), Timestamp::fromParts(start, nanoseconds), 1, audioDigest};
  };
  // Start times compare down to the nanosecond: late begins 1 ns after a and b. Equal starts are
  // ordered by the unsigned bytes of the id, so Z (0x5a) comes before the id that begins with
  // 0xc3; signed bytes would turn them round.
  const std::vector<TranscriptionCandidate> candidates{make("b", 10), make("\xc3\xa9", 5), make("a", 10),
                                                       make("Z", 5), make("late", 10, 1)};
  std::vector<std::string> order;
  for (const auto& action : TranscribePlanner::plan(candidates, {}, at(0))) order.push_back(action.id());
  EXPECT_EQ(order, (std::vector<std::string>{"Z", "\xc3\xa9", "a", "b", "late"}));

  TranscribePlanOptions chosen;
  // An id that no candidate has is passed over without an action.
  chosen.ids = std::set<std::string>{"a", "absent"};
  const auto only = TranscribePlanner::plan(candidates, chosen, at(0));
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].id(), "a");
  EXPECT_EQ(only[0].kind(), Action::Kind::transcribe);
  // An empty set chooses nothing, while ids left unset, as in the first plan, choose all five.
  chosen.ids = std::set<std::string>{};
  EXPECT_TRUE(TranscribePlanner::plan(candidates, chosen, at(0)).empty());
}

TEST(TranscribePlanTest, KindsAndReasonsHaveTheirTexts) {
  std::vector<std::string> texts;
  // The order of allKinds is checked along with the texts, so a new kind must be added here in its
  // place.
  for (const auto kind : Action::allKinds) texts.emplace_back(rawValue(kind));
  EXPECT_EQ(texts, (std::vector<std::string>{"skip", "failed", "wait", "transcribe"}));
  EXPECT_EQ(rawValue(Action::SkipReason::noAudio), "noAudio");
  EXPECT_EQ(rawValue(Action::SkipReason::upToDate), "upToDate");
}

} // namespace
} // namespace velmora
