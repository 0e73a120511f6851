/*
 * Runs SyncExecutor against the fixture's cloud service and an archive on disk, and checks the
 * outcome, the returned recording, the files left behind and the requests made. A test sets what
 * the service serves, may place a local copy, starts the sync and compares the result with a new
 * scan of the archive. Audio comes through `storage`, which a test must replace before the
 * executor is built if something has to happen during a download. The crash tests repeat an update
 * in child processes killed at successive file system calls, and the import tests place a local
 * import that competes with the cloud recording. The last test needs no service and checks how
 * failures are wrapped.
 */
#include "CloudFixture.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/AtomicSystemCalls.h"
#include "core/foundation/CancellationError.h"
#include "core/http/TransportError.h"
#include "core/sync/SyncExecutionError.h"
#include "core/sync/SyncExecutor.h"
#include "core/sync/SyncRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <stop_token>

namespace velmora {
namespace {

using test::FakePlaudService;
using test::readFile;
using test::referenceNow;
using test::writeFile;

// Ten days before 2024-05-01T10:00:00Z, so the folder belongs under 2024/04. The tests rely on the
// month: 20 days later is 2024-05-11 and 40 days earlier is 2024-03-12, so both shifts change the
// month folder.
const Timestamp start = Timestamp::fromParts(1'714'557'600 - 86'400 * 10, 0); // 2024-04-21T10:00:00Z
// 32 hexadecimal digits that are not the MD5 of what is served.
const std::string wrongMD5 = "0123456789abcdef0123456789abcdef";

// Shared helpers for the executor tests; the crash and import fixtures below derive from it and
// use the same `sync` and `storage`.
class SyncExecutorTest : public test::CloudFixture {
protected:
  // Builds a new executor at each call, so it takes the `storage` set at that moment. Without
  // `arrivals` the executor looks for no imports.
  SyncExecutor executor(std::optional<ImportArrivals> arrivals = std::nullopt) {
    return SyncExecutor{client(true, storage), archive(), referenceNow, std::move(arrivals)};
  }

  // The list entry is derived from the same recording the test describes, so list and detail agree
  // as long as the service serves that recording. A test that needs them to differ calls the
  // executor itself.
  SyncExecutor::Result sync(const FakePlaudService::Recording& recording,
                            const std::optional<LocalRecording>& local = std::nullopt,
                            bool forceAudio = false, bool verify = false) {
    return executor().syncRecording(summaryOf(recording), local, forceAudio, verify);
  }

  // Returns a copy of the error so that a test can look into it. An exception of another type
  // passes through and fails the test, which also checks that failures arrive wrapped.
  SyncExecutionError syncFailure(const FakePlaudService::Recording& recording,
                                 const std::optional<LocalRecording>& local = std::nullopt,
                                 bool forceAudio = false) {
    try {
      sync(recording, local, forceAudio);
    } catch (const SyncExecutionError& error) {
      return error;
    }
    // Reached when the sync returned normally: there is no error to hand back, so the test has to
    // end here.
    throw std::logic_error("the call did not fail");
  }

  // The transport of audio downloads.
  std::shared_ptr<Transport> storage = test::realTransport();

  // Answers the next `times` audio requests with 403 and the expiry text. With 1 the retry gets
  // the audio, with 2 the retry meets an expired link as well.
  void expireLinks(const std::string& id, int times) {
    service.script("GET", audioPath(id), {403, "<Error>Request has expired</Error>", {}}, times);
  }
};

TEST_F(SyncExecutorTest, NewRecordingIsPlacedWithItsAudioAndTheDetailsMetadata) {
  auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  // The list is older than the detail: the folder follows the detail.
  auto listed = summaryOf(recording);
  // Puts the list entry in March 2024, so a folder chosen from the list would land in 2024/03 and
  // fail the check for 2024/04.
  listed.startAt = start - std::chrono::hours(24 * 40);
  listed.name = "Old name";

  const auto result = executor().syncRecording(listed, std::nullopt, false, false);

  ASSERT_EQ(result.outcome, RecordingOutcome::synced(true));
  ASSERT_TRUE(result.recording);
  EXPECT_EQ(result.recording->dir, config.paths.archive / "2024" / "04" / result.recording->dir.filename());
  // The returned recording must equal what a scan reads back, so the caller can go on with it
  // without reading the archive again.
  EXPECT_EQ(result.recording, scanned().at("a"));
  const auto& manifest = result.recording->manifest;
  EXPECT_EQ(manifest.startAt, start);
  EXPECT_EQ(manifest.name, "Meeting");
  EXPECT_EQ(manifest.serialNumber, "SN-1");
  EXPECT_EQ(manifest.firstSyncedAt, referenceNow);
  EXPECT_EQ(manifest.lastCheckedAt, referenceNow);
  EXPECT_EQ(manifest.lastChangedAt, referenceNow);
  ASSERT_TRUE(manifest.audio);
  EXPECT_EQ(manifest.audio->file, "audio.mp3");
  // "audio bytes" is 11 characters long: 5, a space and 5.
  EXPECT_EQ(manifest.audio->bytes, 11u);
  EXPECT_EQ(manifest.audio->sha256, sha256File(result.recording->dir / "audio.mp3"));
  EXPECT_EQ(readFile(result.recording->dir / "audio.mp3"), "audio bytes");
  // Nothing but the recording's files: no staging folder, no partial download.
  const auto folder = std::filesystem::relative(result.recording->dir, config.paths.archive).string();
  EXPECT_EQ(archiveEntries(), (std::vector<std::string>{"2024", "2024/04", folder, folder + "/.manifest.json",
                                                        folder + "/audio.mp3"}));
}

TEST_F(SyncExecutorTest, NewRecordingWithoutLinkGetsAManifestWithoutAudio) {
  auto recording = cloudRecording("a", start);
  // The detail is still served, but with an empty link. The recording is stored and counts as
  // changed because it is new, and no audio request is made.
  recording.presignedURL = "";
  service.setRecordings({recording});

  const auto result = sync(recording);

  EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
  const auto stored = scanned().at("a");
  EXPECT_FALSE(stored.manifest.audio);
  EXPECT_EQ(stored.manifest.lastChangedAt, referenceNow);
  EXPECT_EQ(requestCount(audioPath("a")), 0u);
}

TEST_F(SyncExecutorTest, NewRecordingTheCloudNoLongerKnowsLeavesNothing) {
  // The service is never given this recording, so the detail request finds nothing. With no local
  // copy there is nothing to mark, hence no recording in the result and not even a year folder in
  // the archive.
  const auto recording = cloudRecording("a", start);

  EXPECT_EQ(sync(recording), (SyncExecutor::Result{RecordingOutcome::removedInCloud(), std::nullopt}));
  EXPECT_TRUE(archiveEntries().empty());
}

TEST_F(SyncExecutorTest, CopyTheCloudNoLongerKnowsIsMarkedOnce) {
  const auto recording = cloudRecording("a", start);
  // The copy exists locally while the service has no recordings. The executor must keep the folder
  // and its audio and set just the removal time in the manifest.
  const auto copy = placeCopy(recording);

  const auto result = sync(recording, copy);

  EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
  auto marked = copy;
  marked.manifest.removedFromCloudAt = referenceNow;
  EXPECT_EQ(result.recording, marked);
  EXPECT_EQ(scanned().at("a"), marked);

  // A copy already marked keeps its first mark.
  const auto again = executor();
  // The second check runs with a clock one hour ahead. Had it written the mark again, the time
  // would be referenceNow plus one hour and the comparison with `marked` would fail.
  const auto later =
      SyncExecutor{again.client, again.archive, referenceNow + std::chrono::hours(1), std::nullopt};
  EXPECT_EQ(later.syncRecording(summaryOf(recording), marked, false, false).recording, marked);
  EXPECT_EQ(scanned().at("a"), marked);
}

TEST_F(SyncExecutorTest, CheckWithNothingDifferentStillWritesTheManifest) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  auto copy = placeCopy(recording);
  // The mark is set on the copy passed to the executor, as if an earlier pass had missed the
  // recording. Now that the service lists it again, the mark has to go.
  copy.manifest.removedFromCloudAt = referenceNow - std::chrono::hours(1);

  const auto result = sync(recording, copy);

  // Clearing the mark and moving the check time does not count as a change: the outcome is
  // synced(false), and lastChangedAt stays as it was because `expected` differs from the copy in
  // those two fields alone.
  EXPECT_EQ(result.outcome, RecordingOutcome::synced(false));
  auto expected = copy;
  expected.manifest.removedFromCloudAt.reset();
  expected.manifest.lastCheckedAt = referenceNow;
  EXPECT_EQ(result.recording, expected);
  EXPECT_EQ(scanned().at("a"), expected);
  EXPECT_EQ(requestCount(audioPath("a")), 0u);
}

TEST_F(SyncExecutorTest, NewStartTimeMovesTheFolderAndTakesTheMetadata) {
  auto recording = cloudRecording("a", start);
  const auto copy = placeCopy(recording);
  // 2024-04-21 plus 20 days is 2024-05-11, so the folder has to move from 2024/04 to 2024/05.
  const auto moved = start + std::chrono::hours(24 * 20);
  recording.startAt = moved.rfc3339();
  recording.name = "Renamed";
  // A serial number absent from the detail must end up absent in the manifest, not be filled in
  // from the local copy.
  recording.serialNumber.reset();
  service.setRecordings({recording});

  const auto result = sync(recording, copy);

  EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
  // The old folder must be gone, or the next scan would find the same recording in two places.
  EXPECT_FALSE(std::filesystem::exists(copy.dir));
  const auto stored = scanned().at("a");
  EXPECT_EQ(stored.dir.parent_path(), config.paths.archive / "2024" / "05");
  EXPECT_EQ(readFile(stored.dir / "audio.mp3"), "audio bytes");
  EXPECT_EQ(stored.manifest.startAt, moved);
  EXPECT_EQ(stored.manifest.name, "Renamed");
  EXPECT_EQ(stored.manifest.serialNumber, std::nullopt);
  EXPECT_EQ(stored.manifest.lastChangedAt, referenceNow);
  EXPECT_EQ(result.recording, stored);
}

TEST_F(SyncExecutorTest, VerifyDownloadsAgainOnlyWhenTheHashDiffers) {
  const auto recording = cloudRecording("a", start, "fresh audio");
  service.setRecordings({recording});
  // The local audio differs from what the cloud serves, yet it matches its own manifest. Verifying
  // compares the file with the recorded checksum, not with the cloud, so the first sync makes no
  // audio request.
  const auto intact = placeCopy(recording, "local audio");

  EXPECT_EQ(sync(recording, intact, false, true).outcome, RecordingOutcome::synced(false));
  EXPECT_EQ(requestCount(audioPath("a")), 0u);

  // Same size, other bytes.
  writeFile(intact.dir / "audio.mp3", "local AUDIO");
  test::LogCapture log;
  const auto result = sync(recording, intact, false, true);
  EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
  ASSERT_TRUE(result.recording);
  // Both texts are 11 bytes long, so the size could not give the damage away; the checksum had to
  // be computed.
  EXPECT_EQ(readFile(intact.dir / result.recording->manifest.audio->file), "fresh audio");
  EXPECT_EQ(result.recording, scanned().at("a"));
  EXPECT_TRUE(log.contains("a: local audio does not match its checksum; downloading again"));
}

TEST_F(SyncExecutorTest, ForcedAudioReplacesTheOldFile) {
  const auto recording = cloudRecording("a", start, "new audio");
  service.setRecordings({recording});
  auto copy = placeCopy(recording, "old audio");
  // Gives the old audio a different extension from the one the download will get. The new file
  // then does not overwrite the old one, and the executor has to delete audio.ogg itself.
  std::filesystem::rename(copy.dir / "audio.mp3", copy.dir / "audio.ogg");
  copy.manifest.audio->file = "audio.ogg";
  // The manifest on disk must name the renamed file too, so that the folder is consistent before
  // the sync starts.
  Archive::writeManifest(copy.manifest, copy.dir);

  const auto result = sync(recording, copy, true);

  EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
  EXPECT_FALSE(std::filesystem::exists(copy.dir / "audio.ogg"));
  EXPECT_EQ(readFile(copy.dir / "audio.mp3"), "new audio");
  EXPECT_EQ(scanned().at("a").manifest.audio->file, "audio.mp3");
}

TEST_F(SyncExecutorTest, FileNameFollowsTheLinkThenTheContentType) {
  struct Case {
    const char* link;
    std::optional<std::string> contentType;
    const char* file;
  };
  // The link's extension wins: x.opus stays opus although the type says audio/mpeg. A link without
  // an extension falls back to the type, giving mp3, and a type that tells nothing about the
  // format gives bin.
  const Case cases[] = {
      {"x.opus", "audio/mpeg", "audio.opus"},
      {"plain", "audio/mpeg", "audio.mp3"},
      {"plain", "application/octet-stream", "audio.bin"},
  };
  for (const auto& testCase : cases) {
    auto recording = cloudRecording("a", start);
    recording.presignedURL = service.audioLink(testCase.link);
    service.setAudio(testCase.link, {"bytes", {{"Content-Type", *testCase.contentType}}});
    service.setRecordings({recording});
    const auto result = sync(recording);
    ASSERT_TRUE(result.recording) << testCase.link;
    EXPECT_EQ(result.recording->manifest.audio->file, testCase.file);
    EXPECT_EQ(readFile(result.recording->dir / testCase.file), "bytes");
    // All cases use the id "a", so the archive is emptied to make the next one a new recording
    // again.
    std::filesystem::remove_all(config.paths.archive);
  }
}

TEST_F(SyncExecutorTest, ExpiredLinkIsFetchedAgainOnce) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  expireLinks("a", 1);
  test::LogCapture log;

  EXPECT_EQ(sync(recording).outcome, RecordingOutcome::synced(true));
  // One detail request for the first link and one for the new link after the 403. The scripted
  // answer is used up by then, so the second download succeeds.
  EXPECT_EQ(requestCount(detailPath("a")), 2u);
  EXPECT_TRUE(log.contains("a: storage link expired; fetching detail again (request id req-"));
  EXPECT_EQ(readFile(scanned().at("a").dir / "audio.mp3"), "audio bytes");
}

TEST_F(SyncExecutorTest, LinkExpiringTwiceFailsTheRecording) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  const auto copy = placeCopy(recording, "old audio");
  // Both the first link and the one fetched after it are refused. The second refusal must end the
  // attempt, which is why the detail count below stays at 2 and does not grow with further
  // retries.
  expireLinks("a", 2);

  const auto error = syncFailure(recording, copy, true);

  ASSERT_TRUE(error.plaudError());
  EXPECT_EQ(error.plaudError()->kind(), PlaudError::Kind::linkExpired);
  EXPECT_EQ(requestCount(detailPath("a")), 2u);
  // The old audio may be replaced only after a download has succeeded, so a failed forced download
  // leaves it in place.
  EXPECT_EQ(readFile(copy.dir / "audio.mp3"), "old audio");
}

TEST_F(SyncExecutorTest, NotFoundAfterAnExpiredLinkIsTreatedLikeTheFirst) {
  // The first detail request succeeds, the download gets 403, and the second detail request finds
  // nothing. A new recording must then leave no trace, while an existing copy is marked as
  // removed, just as if the first request had found nothing.
  for (const bool isNew : {true, false}) {
    std::filesystem::remove_all(config.paths.archive);
    const auto recording = cloudRecording("a", start);
    service.setRecordings({recording});
    const auto copy = isNew ? std::nullopt : std::optional(placeCopy(recording, "old audio"));
    expireLinks("a", 1);
    // The cloud forgets the recording while its expired link is tried.
    storage =
        std::make_shared<test::HookedTransport>(test::realTransport(), [&] { service.setRecordings({}); });

    // The copy is up to date, so without forcing the audio no download would start and the expired
    // link would never be tried.
    const auto result = sync(recording, copy, !isNew);

    EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
    if (isNew) {
      EXPECT_EQ(result.recording, std::nullopt);
      EXPECT_TRUE(scanned().empty());
      EXPECT_TRUE(archive().scan().broken.empty());
    } else {
      EXPECT_EQ(scanned().at("a").manifest.removedFromCloudAt, referenceNow);
      EXPECT_EQ(readFile(copy->dir / "audio.mp3"), "old audio");
    }
  }
}

TEST_F(SyncExecutorTest, CorruptDownloadNeverLands) {
  const auto recording = cloudRecording("a", start);
  // The ETag has the form of an MD5 digest, so it is compared with the digest of the received
  // bytes. They differ, and the download is refused although all its bytes arrived.
  service.setAudio("a.mp3", {"audio bytes", {{"ETag", "\"" + wrongMD5 + "\""}}});
  service.setRecordings({recording});

  // A new recording: no folder at all, so later scans find nothing broken,
  // nor the year and month folders made for it.
  auto error = syncFailure(recording);
  ASSERT_TRUE(error.plaudError());
  EXPECT_EQ(error.plaudError()->kind(), PlaudError::Kind::integrity);
  // Checks the raw directory entries as well as the scan, because a scan may pass over hidden or
  // empty folders.
  EXPECT_EQ(archiveEntries(), std::vector<std::string>{});
  EXPECT_TRUE(archive().scan().broken.empty());

  // A copy keeps its audio, and no partial file stays beside it.
  const auto copy = placeCopy(recording, "old audio");
  error = syncFailure(recording, copy, true);
  EXPECT_EQ(error.plaudError()->kind(), PlaudError::Kind::integrity);
  EXPECT_EQ(readFile(copy.dir / "audio.mp3"), "old audio");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(copy.dir))
    files.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".manifest.json", "audio.mp3"}));
}

// The file system calls of a child process so far, and the one it dies at.
int callsSoFar = 0;
// Zero never matches, since the counter is raised before the comparison; the first call is number
// 1.
int killAtCall = 0;
// Called before the real system call, so a kill at call 3 leaves calls 1 and 2 done and the third
// not begun. SIGKILL cannot be caught: no destructor or cleanup code runs, as in a real crash.
void countCall() {
  if (++callsSoFar == killAtCall) ::kill(::getpid(), SIGKILL);
}

// The steps of a changed recording's update, as a crash may cut them: the
// new audio moved into place, the folder flushed, the manifest written.
// Every system call of those steps is a point where the process may die.
class CrashedUpdateTest : public SyncExecutorTest {
protected:
  // Runs the update of recording "a" in a child process that is killed at its
  // `step`-th file system call; true when it was killed before finishing.
  bool updateKilledAt(int step, const FakePlaudService::Recording& recording) {
    // The child has its own copy of the counters and hooks. The parent never counts and keeps the
    // real system calls, so each child starts at zero and the pass that follows in the parent runs
    // undisturbed.
    const pid_t child = ::fork();
    if (child == 0) {
      killAtCall = step;
      auto& hooks = Atomic::systemCalls();
      // This hook and the four after it count first and then hand over to the real call, so an
      // update that is not killed behaves as usual.
      hooks.openFile = [](const char* path, int flags, mode_t mode) {
        countCall();
        return Atomic::realSystemCalls().openFile(path, flags, mode);
      };
      hooks.writeBytes = [](int descriptor, const void* bytes, std::size_t count) {
        countCall();
        return Atomic::realSystemCalls().writeBytes(descriptor, bytes, count);
      };
      hooks.flush = [](int descriptor) {
        countCall();
        return Atomic::realSystemCalls().flush(descriptor);
      };
      hooks.closeFile = [](int descriptor) {
        countCall();
        return Atomic::realSystemCalls().closeFile(descriptor);
      };
      hooks.renameFile = [](const char* from, const char* to) {
        countCall();
        return Atomic::realSystemCalls().renameFile(from, to);
      };
      // Stays 1 unless the sync returns, so an exception shows up in the parent as a failed exit.
      // The child then leaves through _exit, which skips exit handlers and static destructors and
      // keeps it from running on into the parent's tests.
      int status = 1;
      try {
        // As the pass does: what the archive holds now, then a forced download.
        sync(recording, scanned().at("a"), true);
        status = 0;
      } catch (...) {
      }
      ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal means the chosen step was reached, and the caller tries the next one. A
    // normal exit means the update has fewer calls than `step`; it must then have succeeded, and
    // false ends the caller's loop.
    if (WIFSIGNALED(status)) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the update failed at step " << step;
    return false;
  }

  // The folder is visible and its manifest describes the audio it holds.
  void expectManifestDescribesItsAudio(int step) {
    // Names the step in any failure below. The ASSERT macros leave just this helper, so the
    // caller's loop still goes on.
    SCOPED_TRACE("killed at step " + std::to_string(step));
    const auto scan = archive().scan();
    ASSERT_TRUE(scan.broken.empty());
    ASSERT_EQ(scan.recordings.size(), 1u);
    const auto& stored = scan.recordings.at("a");
    ASSERT_TRUE(stored.manifest.audio);
    const auto audio = stored.dir / stored.manifest.audio->file;
    EXPECT_FALSE(stored.filesMissing);
    EXPECT_EQ(sha256File(audio), stored.manifest.audio->sha256);
  }

  // Sorted, because the order of directory entries is not fixed; hidden files are included.
  std::vector<std::string> folderEntries(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The audio is renamed over the file of the same name; a kill before the
// manifest is written leaves audio its manifest does not describe, which the
// next pass downloads again.
TEST_F(CrashedUpdateTest, AKillAtAnyStepLeavesAChangeTheNextPassFinishes) {
  // The same byte count and duration: only the digest tells the two versions apart.
  const auto recording = cloudRecording("a", start, "new audio");
  service.setRecordings({recording});

  int step = 1;
  bool killed = true;
  bool changeInProgress = false;
  // Moves the kill one call further each round until a child finishes. The number of calls is not
  // written down anywhere, so the loop adapts when the update gains or loses a step.
  for (; killed; ++step) {
    // Starts each round from the same old copy; otherwise a later step would run on what an
    // earlier kill or repair left.
    std::filesystem::remove_all(config.paths.archive);
    placeCopy(recording, "old audio");
    killed = updateKilledAt(step, recording);
    // Read before the repairing pass, since this is the state the kill left. The flag stays set
    // once a round has shown audio that does not match its manifest.
    const auto left = scanned().at("a");
    changeInProgress =
        changeInProgress || sha256File(left.dir / left.manifest.audio->file) != left.manifest.audio->sha256;

    // An ordinary pass in the parent, without a forced download. It has to notice the mismatch by
    // itself and bring the folder back in order.
    SyncRun::pass(client(true), archive(), {}, referenceNow, std::set<std::string>{}, {}, std::nullopt, {},
                  ProgressReporter::none(), StopRequest::none(), {});
    expectManifestDescribesItsAudio(step);
    // No second audio file; what an interrupted write leaves is hidden and cleared elsewhere.
    auto visible = folderEntries(scanned().at("a").dir);
    std::erase_if(visible, [](const std::string& name) { return name.starts_with("."); });
    EXPECT_EQ(visible, std::vector<std::string>{"audio.mp3"}) << "killed at step " << step;
  }
  // `step` is raised once more after the child that finishes. With n calls, that child runs at
  // step n + 1 and the loop ends with n + 2, so more than 5 means at least four calls were cut.
  EXPECT_GT(step, 5) << "the update was not cut at each of its steps";
  // Without this check the test could pass even if no kill ever hit the window it is about.
  EXPECT_TRUE(changeInProgress) << "no kill fell between the audio and its manifest";
  EXPECT_EQ(readFile(scanned().at("a").dir / "audio.mp3"), "new audio");
}

// A kill in the middle of a download leaves its partial and temporary files;
// the next write of the folder clears them, and nothing the manifest names.
TEST_F(CrashedUpdateTest, LeftoversOfAKilledDownloadAreClearedByTheNextWrite) {
  const auto recording = cloudRecording("a", start, "new audio");
  service.setRecordings({recording});
  const auto copy = placeCopy(recording, "old audio");
  const std::vector<std::string> leftovers = {
      ".audio.mp3.part",
      ".audio.ogg.part",
      "..audio.mp3.part.tmp-0123abcd",
      "...audio.mp3.part.tmp-0123abcd.tmp-89abcdef",
      "..manifest.json.tmp-4567cdef",
  };
  for (const auto& name : leftovers) writeFile(copy.dir / name, "partial");
  // A file the executor did not create; clearing leftovers must not touch it.
  writeFile(copy.dir / "notes.txt", "the user's");

  // The first round only checks the recording and writes its manifest, the second also downloads.
  // Both write to the folder, so both have to clear the leftovers.
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "check");
    const auto result = sync(recording, scanned().at("a"), download);
    ASSERT_TRUE(result.recording);
    const auto& audio = result.recording->manifest.audio->file;
    EXPECT_EQ(folderEntries(copy.dir), (std::vector<std::string>{".manifest.json", audio, "notes.txt"}));
    EXPECT_EQ(readFile(copy.dir / audio), download ? "new audio" : "old audio");
    // Puts the leftovers back for the next round, as this one has just cleared them.
    for (const auto& name : leftovers) writeFile(copy.dir / name, "partial");
  }
}

TEST_F(SyncExecutorTest, ANewRecordingTakesOverABrokenFolderOfItsStartMinute) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  // The folder the archive would choose for this recording. The broken one is made under exactly
  // this name, so the new recording runs into it.
  const auto folder = archive().folder("a", start, std::nullopt);
  // Two kinds of broken folder: one with no manifest at all, and one whose manifest is cut off
  // after the opening brace and cannot be parsed.
  for (const auto& broken : {std::optional<std::string>(), std::optional<std::string>("{")}) {
    SCOPED_TRACE(broken ? "unparsable manifest" : "no manifest");
    std::filesystem::remove_all(config.paths.archive);
    std::filesystem::create_directories(folder);
    if (broken) writeFile(folder / ".manifest.json", *broken);
    writeFile(folder / ".audio.mp3.part", "partial");

    const auto result = sync(recording);

    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    ASSERT_TRUE(result.recording);
    // The recording must land in the very folder that was broken, not beside it under another
    // name, and the partial file in it must be gone.
    EXPECT_EQ(result.recording->dir, folder);
    EXPECT_EQ(result.recording, scanned().at("a"));
    EXPECT_TRUE(archive().scan().broken.empty());
    const auto name = std::filesystem::relative(folder, config.paths.archive).string();
    EXPECT_EQ(archiveEntries(), (std::vector<std::string>{"2024", "2024/04", name, name + "/.manifest.json",
                                                          name + "/audio.mp3"}));
  }
}

// A crash after the staging folder was complete but before it was placed.
TEST_F(SyncExecutorTest, ACompleteStagingFolderLeftByACrashIsPlacedAndCountsAsSynced) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  // The staging folder sits in the month folder, next to its final place, under a hidden name
  // built from the id.
  const auto staging = archive().folder("a", start, std::nullopt).parent_path() / ".a.new";
  auto leftover = Manifest::forNewRecording("a", "Meeting", start, recording.duration, referenceNow);
  writeFile(staging / "audio.mp3", "audio bytes");
  // Size and checksum describe the file just written, so the folder is complete and can be placed
  // as it is.
  leftover.audio = AudioEntry{"audio.mp3", 11, std::nullopt, sha256File(staging / "audio.mp3")};
  Archive::writeManifest(leftover, staging);

  const auto result = sync(recording);

  EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
  ASSERT_TRUE(result.recording);
  // The manifest is taken over unchanged and no audio is requested, which shows that the finished
  // download was used and not repeated.
  EXPECT_EQ(result.recording->manifest, leftover);
  EXPECT_EQ(result.recording, scanned().at("a"));
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_EQ(requestCount(audioPath("a")), 0u);
}

class ImportArrivalTest : public SyncExecutorTest {
protected:
  // Places an import with an id of its own that starts 30 seconds after the cloud recording. It
  // can thus be recognised neither by id nor by an identical start time.
  void placeImport() {
    auto manifest = Manifest::forNewRecording("local-import", "Exported", start + std::chrono::seconds(30),
                                              3'600'000, referenceNow);
    manifest.origin = "import";
    archive().createFolder(manifest);
  }

  // Passes the same list entry to the arrivals and to the sync, so the executor can relate an
  // import to the recording it is about to download.
  SyncExecutor::Result syncWithArrivals(const FakePlaudService::Recording& recording) {
    const auto listed = summaryOf(recording);
    return executor(ImportArrivals{{listed}, {}}).syncRecording(listed, std::nullopt, false, false);
  }
};

TEST_F(ImportArrivalTest, ImportPresentBeforeTheDownloadStopsIt) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  placeImport();
  test::LogCapture log;

  EXPECT_EQ(syncWithArrivals(recording),
            (SyncExecutor::Result{RecordingOutcome::importArrived(), std::nullopt}));
  // The look for imports comes before the detail request, so a recording that is already there
  // costs no request.
  EXPECT_EQ(requestCount(detailPath("a")), 0u);
  EXPECT_TRUE(log.contains("a: an import of it arrived; not downloaded"));
}

TEST_F(ImportArrivalTest, ImportArrivingDuringTheDownloadDropsIt) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  // The import appears while the audio is being fetched, after the first look found nothing. The
  // executor therefore has to look again before it places the download.
  storage = std::make_shared<test::HookedTransport>(test::realTransport(), [&] { placeImport(); });
  test::LogCapture log;

  EXPECT_EQ(syncWithArrivals(recording),
            (SyncExecutor::Result{RecordingOutcome::importArrived(), std::nullopt}));
  EXPECT_EQ(requestCount(audioPath("a")), 1u);
  EXPECT_TRUE(log.contains("a: an import of it arrived; download dropped"));
  const auto recordings = scanned();
  // The import alone remains: the finished download is thrown away and not placed as a second
  // recording.
  EXPECT_EQ(recordings.size(), 1u);
  EXPECT_TRUE(recordings.contains("local-import"));
}

TEST_F(ImportArrivalTest, WithoutArrivalsNoImportIsLookedFor) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  // The same import as above, but the executor has no arrivals to compare it with. The recording
  // is downloaded and both stand side by side.
  placeImport();

  EXPECT_EQ(sync(recording).outcome, RecordingOutcome::synced(true));
  EXPECT_EQ(scanned().size(), 2u);
}

TEST_F(SyncExecutorTest, CancellationPassesUnwrapped) {
  const auto recording = cloudRecording("a", start);
  service.setRecordings({recording});
  std::stop_source cancel;
  // The stop is requested before the call, so the sync must end without placing anything.
  cancel.request_stop();

  // The cancellation has to arrive as its own type. Wrapped in a SyncExecutionError, it would look
  // to the caller like a failed recording.
  EXPECT_THROW(executor().syncRecording(summaryOf(recording), std::nullopt, false, false, cancel.get_token()),
               CancellationError);
  EXPECT_TRUE(scanned().empty());
}

TEST(SyncExecutionError, WrapsEveryFailure) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    SyncExecutionError expected;
  };
  const auto plaud = PlaudError::unauthorized("req-1");
  const auto archive = ArchiveError::fileSystem("rename", EACCES);
  // An error that is already wrapped comes back as it is, without a second layer. An exception of
  // unknown type becomes a general archive error, and its own text, here "odd", is not kept.
  const Case cases[] = {
      {"plaud", std::make_exception_ptr(plaud), SyncExecutionError::api(plaud)},
      {"archive", std::make_exception_ptr(archive), SyncExecutionError::archive(archive)},
      {"already wrapped", std::make_exception_ptr(SyncExecutionError::archive(archive)),
       SyncExecutionError::archive(archive)},
      {"transport", std::make_exception_ptr(TransportError(TransportError::Kind::timeout, "timed out")),
       SyncExecutionError::api(PlaudError::network("timed out"))},
      {"system call", std::make_exception_ptr(FileSystemError("fsync", EIO)),
       SyncExecutionError::archive(ArchiveError::fileSystem("fsync", EIO))},
      {"anything else", std::make_exception_ptr(std::runtime_error("odd")),
       SyncExecutionError::archive(ArchiveError::io("i/o failed"))},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(SyncExecutionError::wrap(testCase.error), testCase.expected) << testCase.name;

  const auto api = SyncExecutionError::api(plaud);
  EXPECT_EQ(api.description(), plaud.description());
  // A refused login carries an outcome for the run as a whole, while an archive error has none.
  EXPECT_EQ(api.outcome(), Outcome::notAuthenticated);
  EXPECT_TRUE(api.isNotAuthenticated());
  const auto local = SyncExecutionError::archive(archive);
  EXPECT_EQ(local.description(), "archive i/o: " + archive.description());
  EXPECT_EQ(local.outcome(), std::nullopt);
  EXPECT_FALSE(local.isNotAuthenticated());
}

} // namespace
} // namespace velmora
