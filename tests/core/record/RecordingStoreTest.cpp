/*
 * Follows a recording made on this machine through its life on a real temporary disk. Beginning
 * one makes a folder with a manifest, the tests write the audio and video part files in place of a
 * recorder, and finishing gives those files their final names and manifest entries or discards the
 * folder. Recovery takes up folders that were never finished, and staging folders beside them. The
 * fixture builds a new store for every call, so what one call leaves for the next is found on
 * disk. The folders given to the Trash are listed in the fixture for the tests to inspect.
 */
#include "core/record/RecordingStore.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/archive/StagingClaim.h"
#include "core/audio/OggOpus.h"
#include "core/audio/OggOpusEncoder.h"
#include "core/foundation/Digest.h"

#include "core/record/RecordTestSupport.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>

namespace velmora {
namespace {

using test::readFile;
using test::writeFile;

// Sets the folder names too: in UTC this start gives 2025/04/2025-04-29_1000.
const Timestamp began = Timestamp::fromParts(1'745'920'800, 0); // 2025-04-29T10:00:00Z
// Ten minutes after the start, while the test audio lasts a minute at most, so an expected
// duration can only come from the audio and not from the two times.
const Timestamp ended = Timestamp::fromParts(1'745'921'400, 0);

class RecordingStoreTest : public ::testing::Test {
protected:
  // A folder below the temporary one, so that the Trash can lie beside the archive and a scan of
  // the archive does not meet what was trashed.
  std::filesystem::path archiveRoot() const { return dir / "archive"; }
  // A Trash that keeps what it is given in a folder of the test, one
  // numbered folder for each.
  RecordingStore store() const {
    // The callback holds the fixture's pointer, so a store must not outlive its test. Folders are
    // named by the count so far: the first becomes Trash/0, the next Trash/1. The parent is
    // created first because a rename does not make missing folders.
    return RecordingStore(Archive(archiveRoot(), "UTC"), Trash([this](const std::filesystem::path& folder) {
                            const auto kept = dir / "Trash" / std::to_string(trashed.size());
                            std::filesystem::create_directories(kept.parent_path());
                            std::filesystem::rename(folder, kept);
                            trashed.push_back(kept);
                          }));
  }

  // Every recording begun here has the same start time, so a test that begins several tells them
  // apart by ID.
  ActiveRecording begin(const std::string& id = RecordingStore::newID()) const {
    return store().begin(id, began);
  }

  // A recording begun and given audio of exactly `samples` after the pre-skip.
  ActiveRecording withAudioOfSamples(std::int64_t samples) const {
    const auto recording = begin();
    // The 960 samples added here are the ones the header tells the reader to skip. For 96,000 the
    // stream holds 96,960, and 96,960 - 960 leaves 96,000, which is 2,000 ms at 48,000 samples a
    // second.
    writeFile(recording.audioPart(), test::opusOfSamples(samples + 960, OggOpus::head(960)));
    return recording;
  }

  // Lists one level, hidden names included, so the manifest shows up. The set makes comparisons
  // independent of the order in which the directory is read.
  static std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.insert(entry.path().filename());
    return names;
  }

  // Throws std::bad_variant_access for a discarded recording, so tests assert isStored() first
  // where that could hide the cause. It returns a reference, so callers keep the finish in a
  // variable while they use it.
  static const LocalRecording& storedOf(const RecordingFinish& finish) {
    return std::get<LocalRecording>(finish.value());
  }

  test::TempDir dir;
  // Mutable because store() is const and its callback still has to append here.
  mutable std::vector<std::filesystem::path> trashed;
};

TEST_F(RecordingStoreTest, NewIDsAreLocalAndThirtyTwoHexDigits) {
  // regex_match needs the whole string to fit, so a longer ID or upper-case digits would fail.
  const std::regex shape("local-[0-9a-f]{32}");
  const auto first = RecordingStore::newID();
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_NE(first, RecordingStore::newID());
}

TEST_F(RecordingStoreTest, BeginMakesTheFolderWithAManifestOfOriginLocal) {
  test::LogCapture log;
  const auto recording = begin("local-0123456789abcdef0123456789abcdef");

  EXPECT_EQ(recording.id, "local-0123456789abcdef0123456789abcdef");
  EXPECT_EQ(recording.startAt, began);
  EXPECT_EQ(recording.dir, archiveRoot() / "2025/04/2025-04-29_1000");
  // The part files are the recorder's to create. After begin the manifest alone marks the folder
  // as a recording.
  EXPECT_EQ(entries(recording.dir), std::set<std::string>{".manifest.json"});
  // The factory takes no origin, so it is set afterwards. This is the field by which finish,
  // discard and recovery know a recording as their own.
  auto expected = Manifest::forNewRecording(recording.id, "", began, 0, began);
  expected.origin = "local";
  EXPECT_EQ(Archive::readManifest(recording.dir), expected);
  EXPECT_TRUE(log.has("local-0123456789abcdef0123456789abcdef: recording started"));
}

TEST_F(RecordingStoreTest, ARecordingBegunFedAndFinishedIsStored) {
  test::LogCapture log;
  const auto recording = begin();
  // Real encoded audio instead of a built stream, hence the tolerance of 25 ms on the duration
  // below.
  test::recordTone(recording.audioPart(), 3.0);

  const auto finish = store().finish(recording, VideoFinish::keep(), ended);

  ASSERT_TRUE(finish.isStored());
  const auto& stored = storedOf(finish);
  EXPECT_EQ(stored.dir, recording.dir);
  EXPECT_FALSE(stored.filesMissing);
  EXPECT_EQ(entries(recording.dir), (std::set<std::string>{".manifest.json", "audio.ogg"}));
  const auto audio = recording.dir / "audio.ogg";
  const auto& manifest = stored.manifest;
  EXPECT_EQ(manifest, Archive::readManifest(recording.dir));
  ASSERT_TRUE(manifest.audio);
  // Size and hash are taken from the file under its final name, so the entry has to describe the
  // bytes that ended up on disk.
  EXPECT_EQ(*manifest.audio,
            (AudioEntry{"audio.ogg", std::filesystem::file_size(audio), std::nullopt, sha256File(audio)}));
  EXPECT_NEAR(static_cast<double>(manifest.durationMs), 3000.0, 25.0);
  // Finishing moves the time of the last change to its own argument and leaves the first one at
  // the start of the recording.
  EXPECT_EQ(manifest.lastChangedAt, ended);
  EXPECT_EQ(manifest.firstSyncedAt, began);
  EXPECT_FALSE(manifest.video);
  EXPECT_TRUE(log.has(recording.id + ": recording stored (<private> s, video: false)"));
}

TEST_F(RecordingStoreTest, TheShortestKeptRecordingIsTwoSeconds) {
  // 96,000 / 48 = 2,000 ms, the limit itself, which is still kept.
  const auto kept = withAudioOfSamples(96'000);
  const auto finish = store().finish(kept, VideoFinish::keep(), ended);
  ASSERT_TRUE(finish.isStored());
  EXPECT_EQ(storedOf(finish).manifest.durationMs, 2'000u);

  test::LogCapture log;
  const auto tooShort = withAudioOfSamples(95'952); // 1,999 ms
  // A video does not save a recording whose audio is readable but too short: the whole folder
  // goes.
  writeFile(tooShort.videoPart(), "movie");
  EXPECT_EQ(store().finish(tooShort, VideoFinish::keep(), ended), RecordingFinish::discarded());
  EXPECT_FALSE(std::filesystem::exists(tooShort.dir));
  EXPECT_TRUE(log.has(tooShort.id + ": shorter than the minimum; discarded"));
}

// The duration is the samples less the pre-skip, at 48 samples a millisecond, and never below
// zero.
TEST_F(RecordingStoreTest, DurationsSubtractThePreSkipOfTheHeader) {
  struct Case {
    std::string name;
    std::int64_t samples;
    std::string head;
    std::uint64_t durationMs;
  };
  const std::string shortHead = std::string(OggOpus::headMagic) + "\x01\x01"; // no room for a pre-skip
  // The first row is 48,360 - 312 = 48,048 samples, or 1,001 ms. In the second, 960 - 2,000 would
  // be negative and counts as 0. A header that ends before its pre-skip field counts as skipping
  // nothing, so 48,000 samples stay 1,000 ms.
  const Case cases[] = {
      {"usual pre-skip", 48'000 + 312 + 48, OggOpus::head(312), 1'001},
      {"pre-skip beyond the samples", 960, OggOpus::head(2'000), 0},
      {"header too short for a pre-skip", 48'000, shortHead, 1'000},
      {"no packets", 0, OggOpus::head(312), 0},
  };
  for (const auto& c : cases) {
    const auto file = dir / (c.name + ".ogg");
    writeFile(file, test::opusOfSamples(c.samples, c.head));
    EXPECT_EQ(RecordingStore::durationMs(file), c.durationMs) << c.name;
  }
}

TEST_F(RecordingStoreTest, AnUnreadableFileHasNoDuration) {
  writeFile(dir / "text.ogg", "not an Ogg stream at all");
  writeFile(dir / "empty.ogg", "");
  // Unlike a stream with a header and no packets, which lasts 0 ms, these have no duration at all.
  // An exception keeps the two cases apart for the caller.
  for (const auto* name : {"text.ogg", "empty.ogg", "missing.ogg"})
    EXPECT_THROW(RecordingStore::durationMs(dir / name), ArchiveError) << name;
}

TEST_F(RecordingStoreTest, TheVideoIsKeptWithTheShorterLengthOrDropped) {
  struct Case {
    std::string name;
    VideoFinish video;
    std::optional<std::uint64_t> entryMs; // none: no video entry, no movie file
  };
  // The audio lasts 60,000 ms in every row. A movie of 90,000 is cut down to that in the manifest,
  // one of 30,000 keeps its own length, and one of unknown length takes the audio's.
  const Case cases[] = {
      {"movie longer than the audio", VideoFinish::keep(90'000), 60'000},
      {"movie shorter than the audio", VideoFinish::keep(30'000), 30'000},
      {"movie of unknown length", VideoFinish::keep(), 60'000},
      {"dropped", VideoFinish::drop(), std::nullopt},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    const auto recording = withAudioOfSamples(60 * 48'000);
    writeFile(recording.videoPart(), "the movie");
    // Stands in the way of the final name. Finishing has to replace it when the video is kept and
    // remove it when the video is dropped, or the folder would hold a movie that its manifest does
    // not describe.
    writeFile(recording.dir / "video.mov", "an older movie");

    const auto finish = store().finish(recording, c.video, ended);

    const auto& manifest = storedOf(finish).manifest;
    EXPECT_FALSE(std::filesystem::exists(recording.videoPart())) << c.name;
    if (c.entryMs) {
      EXPECT_EQ(readFile(recording.dir / "video.mov"), "the movie") << c.name;
      // 9 is the size in bytes of the text "the movie", which also tells the new file from the
      // older one.
      EXPECT_EQ(manifest.video, (VideoEntry{"video.mov", 9, *c.entryMs})) << c.name;
      EXPECT_TRUE(log.has(recording.id + ": recording stored (<private> s, video: true)")) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(recording.dir / "video.mov")) << c.name;
      EXPECT_FALSE(manifest.video) << c.name;
    }
  }
}

TEST_F(RecordingStoreTest, FinishingAgainCompletesOrLeavesAStoredRecordingAlone) {
  // Half finished: the audio has its final name, the manifest has no audio entry yet.
  const auto half = withAudioOfSamples(3 * 48'000);
  std::filesystem::rename(half.audioPart(), half.dir / "audio.ogg");
  // Finishing has to accept audio already under its final name, since the part file is gone and
  // cannot be renamed a second time.
  const auto first = store().finish(half, VideoFinish::keep(), ended);
  ASSERT_TRUE(first.isStored());
  EXPECT_EQ(storedOf(first).manifest.durationMs, 3'000u);

  // Finished before: nothing is touched, not even a stray part file.
  writeFile(half.audioPart(), "stray");
  const auto before = test::folderTree(half.dir);
  // Both arguments differ from the first call: a dropped video and a time one hour later. Had the
  // manifest been written again, the later time would show in the result and in the folder.
  EXPECT_EQ(store().finish(half, VideoFinish::drop(), ended + std::chrono::hours(1)), first);
  EXPECT_EQ(test::folderTree(half.dir), before);
}

TEST_F(RecordingStoreTest, OnlyThisMachinesRecordingIsFinishedOrDiscarded) {
  const auto recording = withAudioOfSamples(3 * 48'000);
  auto imported = Archive::readManifest(recording.dir);
  imported.origin = "import";
  // Rewrites the manifest in place, so the folder and its audio are in order and finishing could
  // otherwise succeed.
  Archive::writeManifest(imported, recording.dir);
  const auto before = test::folderTree(recording.dir);

  auto other = recording;
  other.id = RecordingStore::newID();
  // The first candidate has the ID of the manifest but an imported origin. The second points to
  // the same folder under an ID that the manifest does not have.
  for (const auto& candidate : {recording, other}) {
    try {
      store().finish(candidate, VideoFinish::keep(), ended);
      // Reached only if finish returns. The try block is there because the error's value is
      // compared, which EXPECT_THROW cannot do.
      ADD_FAILURE() << "finished a recording that is not this machine's";
    } catch (const ArchiveError& error) {
      EXPECT_EQ(error, ArchiveError::io("not a recording made on this computer"));
    }
    EXPECT_THROW(store().discard(candidate), ArchiveError);
  }
  // The refusal has to come before any rename or removal, so the folder is the same to the last
  // file.
  EXPECT_EQ(test::folderTree(recording.dir), before);
}

// Audio that cannot be read is not audio that is too short: the folder, the
// video with it, stays for a later attempt, and the failure is reported.
TEST_F(RecordingStoreTest, AudioThatCannotBeReadKeepsTheFolder) {
  const auto recording = begin();
  // A directory in place of the file makes reading fail for every user, which permission bits
  // would not do for root.
  std::filesystem::create_directory(recording.audioPart());
  writeFile(recording.videoPart(), "the only copy of the screen");
  const auto before = test::folderTree(recording.dir);

  EXPECT_THROW(store().finish(recording, VideoFinish::keep(), ended), ArchiveError);

  ASSERT_TRUE(std::filesystem::exists(recording.dir));
  EXPECT_FALSE(Archive::readManifest(recording.dir).audio);
  const auto after = test::folderTree(recording.dir);
  // Searched by content, because finishing may have given the part files their final names before
  // it failed. The equal count afterwards shows that no entry was lost on the way.
  const auto movie = std::find_if(after.begin(), after.end(), [](const auto& entry) {
    return entry.second == "the only copy of the screen";
  });
  EXPECT_NE(movie, after.end());
  EXPECT_EQ(after.size(), before.size());
}

// Decides by what would be lost. With no audio bytes and no video to keep, the folder is removed
// outright. A video to keep, or audio bytes that are not Opus, sends it to the Trash instead.
TEST_F(RecordingStoreTest, ARecordingWithoutOpusAudioIsDiscardedKeepingWhatElseItHolds) {
  const std::string movie = "the only copy of the screen";
  const std::string notOpus(5'000, 'x');
  struct Case {
    std::string name;
    std::optional<std::string> audio; // none: no audio file at all
    std::optional<std::string> video;
    VideoFinish finish;
    // What the Trash holds of the folder afterwards; none: removed outright.
    std::optional<std::set<std::string>> trashed;
  };
  // A well-formed Ogg page whose first packet does not begin as Opus does, so the container can be
  // read and only the codec is wrong.
  const auto vorbisLike = OggOpus::page(7, OggOpus::beginningOfStreamFlag, 0, 0, {"\x01vorbis"});
  const std::vector<Case> cases{
      {"no audio", std::nullopt, std::nullopt, VideoFinish::keep(), std::nullopt},
      {"empty audio", "", std::nullopt, VideoFinish::keep(), std::nullopt},
      {"empty audio, video dropped", "", movie, VideoFinish::drop(), std::nullopt},
      {"no audio, a video", std::nullopt, movie, VideoFinish::keep(),
       std::set<std::string>{".manifest.json", "video.mov"}},
      {"empty audio, a video", "", movie, VideoFinish::keep(),
       std::set<std::string>{".manifest.json", "audio.ogg", "video.mov"}},
      {"bytes that are no Ogg stream", notOpus, std::nullopt, VideoFinish::keep(),
       std::set<std::string>{".manifest.json", "audio.ogg"}},
      {"an Ogg stream that is no Opus", vorbisLike, movie, VideoFinish::keep(),
       std::set<std::string>{".manifest.json", "audio.ogg", "video.mov"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto recording = begin();
    if (c.audio) writeFile(recording.audioPart(), *c.audio);
    if (c.video) writeFile(recording.videoPart(), *c.video);
    // The list grows over all rows, so each row compares with the count before it.
    const auto before = trashed.size();

    EXPECT_EQ(store().finish(recording, c.finish, ended), RecordingFinish::discarded());

    EXPECT_FALSE(std::filesystem::exists(recording.dir));
    ASSERT_EQ(trashed.size(), before + (c.trashed ? 1 : 0));
    // The first rows trash nothing, and back() on a vector that is still empty would be undefined.
    if (!c.trashed) continue;
    const auto kept = trashed.back();
    // The names are the final ones: the part files are renamed before the folder goes to the
    // Trash, so that a user who opens it there finds playable names.
    EXPECT_EQ(entries(kept), *c.trashed);
    if (c.video) {
      EXPECT_EQ(readFile(kept / "video.mov"), movie);
    }
    if (c.audio) {
      EXPECT_EQ(readFile(kept / "audio.ogg"), *c.audio);
    }
  }
  EXPECT_TRUE(store().leftovers().recordings.empty()) << "nothing is left to recover at the next launch";
}

TEST_F(RecordingStoreTest, LeftoversAreUnfinishedLocalRecordingsAndStagingFolders) {
  // Begun in reverse order of their IDs, so the expected list below, aaaa before bbbb, cannot be
  // just the order of creation.
  const auto second = begin("local-bbbb");
  const auto first = begin("local-aaaa");
  const auto finished = withAudioOfSamples(3 * 48'000);
  // Has an audio entry from here on, which takes it off the list of leftovers.
  store().finish(finished, VideoFinish::keep(), ended);
  auto imported = Manifest::forNewRecording("import-1", "Imported", began, 0, began);
  imported.origin = "import";
  Archive(archiveRoot(), "UTC").createFolder(imported);
  // A staging folder is a dot, the ID and ".new". The ID is read back from the name, since this
  // one has no manifest to ask.
  const auto staging = archiveRoot() / "2025/04/.local-cccc.new";
  std::filesystem::create_directories(staging);

  const auto leftovers = store().leftovers();

  EXPECT_EQ(leftovers.recordings, (std::vector<ActiveRecording>{first, second}));
  EXPECT_EQ(leftovers.staging, (std::map<std::string, std::filesystem::path>{{"local-cccc", staging}}));
  // Exclusion works by ID on both kinds at once: aaaa leaves the recordings, cccc leaves the
  // staging folders, and bbbb remains.
  EXPECT_EQ(leftovers.excluding({"local-aaaa", "local-cccc"}), (RecordingLeftovers{{second}, {}}));
}

TEST_F(RecordingStoreTest, RecoveryFinishesWhatItCanAndRemovesStagingFolders) {
  test::LogCapture log;
  const auto unreadable = begin("local-aaaa");
  std::filesystem::create_directory(unreadable.audioPart());
  const auto recoverable = begin("local-bbbb");
  // The pre-skip is 0 here, so 4 * 48,000 samples are exactly 4,000 ms.
  writeFile(recoverable.audioPart(), test::opusOfSamples(4 * 48'000, OggOpus::head(0)));
  writeFile(recoverable.videoPart(), "movie");
  const auto staging = archiveRoot() / "2025/04/.local-cccc.new";
  writeFile(staging / "audio.ogg.part", "half an import");

  const auto recovered = store().recover(ended, {});

  // One recording that fails must not stop the others or make the call throw; it is logged and
  // left out of the result.
  ASSERT_EQ(recovered.size(), 1u);
  const auto& stored = storedOf(recovered.at("local-bbbb")).manifest;
  // After a crash nobody can tell the movie's length, so the entry takes the audio's 4,000 ms.
  EXPECT_EQ(stored.video, (VideoEntry{"video.mov", 5, 4'000}));
  // The part was renamed before reading failed. The manifest still has no audio entry, so the
  // recording stays a leftover for the next launch.
  EXPECT_TRUE(std::filesystem::is_directory(unreadable.dir / "audio.ogg"));
  EXPECT_FALSE(Archive::readManifest(unreadable.dir).audio);
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_TRUE(log.has("local-bbbb: recovered after a crash"));
  EXPECT_TRUE(log.contains("local-aaaa: cannot recover ("));
  EXPECT_TRUE(log.has("local-cccc: unfinished begin removed after a crash"));
}

// A part file that is a FIFO nobody writes: the launch's recovery fails for
// that recording at once and keeps its folder, instead of waiting for ever.
TEST_F(RecordingStoreTest, RecoveryOfAPartFileThatIsAFifoFailsWithoutWaiting) {
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  for (const bool audioIsFifo : {true, false}) {
    const auto recording = begin();
    // With the video as the FIFO, the audio has to be valid, or the recording would be discarded
    // before the video mattered.
    if (!audioIsFifo) writeFile(recording.audioPart(), test::opusOfSamples(4 * 48'000, OggOpus::head(0)));
    const auto fifo = audioIsFifo ? recording.audioPart() : recording.videoPart();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Runs on its own thread so that a blocked open can be noticed here. The future's destructor
    // waits for that thread, so it must be let go before the test can end.
    auto recovery = std::async(std::launch::async, [&] { return store().recover(ended, {}); });
    const bool waited = recovery.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    // Lets a blocked open go, so that a failing test still ends.
    if (waited) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));

    EXPECT_FALSE(waited) << "audio part a FIFO: " << audioIsFifo;
    // get() would rethrow an exception from recover, so this also checks that the failure stays
    // inside.
    EXPECT_TRUE(recovery.get().empty());
    EXPECT_FALSE(Archive::readManifest(recording.dir).audio);
    // Otherwise the second round would recover this folder again along with its own.
    std::filesystem::remove_all(recording.dir);
  }
}

// A staging folder holding a recording's manifest holds that recording
// complete (the manifest is written last), or another recording: the
// recovery at launch leaves both to the sync's clearing, which places the
// first and keeps the second. A begin here killed before its folder was
// placed (a manifest without audio) is still removed.
TEST_F(RecordingStoreTest, RecoveryLeavesAStagingFolderHoldingARecordingToTheSync) {
  const auto audio = test::opusOfSamples(4 * 48'000, OggOpus::head(0));
  auto imported = Manifest::forNewRecording("local-dddd", "interview", began, 4'000, began);
  imported.origin = std::string(Manifest::importOrigin);
  // Size and hash match the bytes written below, which is what makes this staging folder complete.
  imported.audio = AudioEntry{"audio.ogg", audio.size(), std::nullopt, Digest::sha256Hex(audio)};
  const auto complete = archiveRoot() / "2025/04/.local-dddd.new";
  writeFile(complete / "audio.ogg", audio);
  Archive::writeManifest(imported, complete);
  const auto another = archiveRoot() / "2025/04/.local-eeee.new";
  // The folder is named for eeee while its manifest says ffff, so it belongs to neither name for
  // certain and has to stay.
  Archive::writeManifest(Manifest::forNewRecording("local-ffff", "", began, 0, began), another);
  // Taken before the folder of gggg is written. The trees can be equal after recovery only if that
  // folder is gone and the other two are unchanged.
  const auto before = test::folderTree(archiveRoot());
  auto begun = Manifest::forNewRecording("local-gggg", "", began, 0, began);
  begun.origin = std::string(Manifest::localOrigin);
  const auto unplaced = archiveRoot() / "2025/04/.local-gggg.new";
  Archive::writeManifest(begun, unplaced);

  store().recover(ended, {});

  EXPECT_EQ(test::folderTree(archiveRoot()), before);
  EXPECT_FALSE(std::filesystem::exists(unplaced));
  // The step recovery leaves to the sync: it moves dddd to its place in the archive, where the
  // scan then finds it, and keeps eeee.
  Archive(archiveRoot(), "UTC").clearStagingLeftovers();
  const auto placed = Archive(archiveRoot(), "UTC").scan().recordings;
  ASSERT_TRUE(placed.contains("local-dddd"));
  EXPECT_EQ(readFile(placed.at("local-dddd").dir / "audio.ogg"), audio);
  EXPECT_TRUE(std::filesystem::exists(another));
}

TEST_F(RecordingStoreTest, RecoveryLeavesAStagingFolderAWriterIsFilling) {
  test::LogCapture log;
  const auto staging = archiveRoot() / "2025/04/.local-cccc.new";
  writeFile(staging / "audio.ogg.part", "an import under way");
  // Held in a named variable to the end of the test, so the claim is still in force while recovery
  // runs.
  const StagingClaim importing(staging);

  store().recover(ended, {});

  EXPECT_EQ(readFile(staging / "audio.ogg.part"), "an import under way");
  EXPECT_TRUE(log.has("local-cccc: staging folder in use; left to its writer"));
}

// The recorder's process dies while it writes: no finish, no destructors.
TEST_F(RecordingStoreTest, ARecordingCutOffByACrashIsRecoveredAtTheNextLaunch) {
  // Begun before the fork, so that parent and child have the same ID and paths.
  const auto recording = begin();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never deleted, and _exit runs no destructors either, so the encoder cannot write its last
    // page or close the stream properly.
    auto* encoder = new OggOpusEncoder(recording.audioPart());
    const auto samples = test::tone(5.0, 48'000);
    encoder->append(samples, 48'000);
    writeFile(recording.videoPart(), "movie so far");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Makes sure that the child got through its writes; otherwise a failed write would look like a
  // failed recovery.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto recovered = store().recover(ended, {});

  const auto& stored = storedOf(recovered.at(recording.id));
  EXPECT_EQ(entries(recording.dir), (std::set<std::string>{".manifest.json", "audio.ogg", "video.mov"}));
  // Every page that was complete when the process died is kept: pages of
  // one second, the last one still open.
  EXPECT_GE(stored.manifest.durationMs, 3'900u);
  // No more than the 5 s that were fed in. The lower limit is four whole pages, 4,000 ms, with 100
  // ms of room for the pre-skip.
  EXPECT_LE(stored.manifest.durationMs, 5'000u);
  EXPECT_EQ(stored.manifest.video->durationMs, stored.manifest.durationMs);
  EXPECT_TRUE(store().leftovers().recordings.empty());
}

} // namespace
} // namespace velmora
