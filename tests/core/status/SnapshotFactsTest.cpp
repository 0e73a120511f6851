/*
 * Turns tokens, run summaries, balance readings and an archive scan into the facts a status shows,
 * and checks them against one fixed instant. The session, last-run and balance tests hand values
 * built in place to the factories. The archive tests fill a scan in memory, write the transcript
 * files to a temporary folder, and pass the attempts limit, the queue and the refinement settings
 * to ArchiveCounts::of. Several tests change one input between two counts, so that the difference
 * shows what that input decides.
 */
#include "StatusTestSupport.h"

#include "core/archive/ArchiveScan.h"
#include "core/plaud/TokenSet.h"
#include "core/settings/BalanceSnapshot.h"
#include "core/settings/ProcessingSettings.h"
#include "core/settings/RunSummary.h"
#include "core/speech/Subscription.h"
#include "core/status/ArchiveCounts.h"
#include "core/status/BalanceInfo.h"
#include "core/status/LastRunInfo.h"
#include "core/status/LiveBalance.h"
#include "core/status/SessionState.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::at;

const Timestamp now = at("2025-06-10T12:00:00Z");

// The default "opaque" is no JWT, so such tokens carry no expiry claims. Their expiries then
// follow from obtainedAt: 24 hours later for the access token and 168 hours later for the refresh
// token.
TokenSet tokensObtained(Timestamp obtainedAt, std::string access = "opaque", std::string refresh = "opaque") {
  return {std::move(access), std::move(refresh), "Bearer", obtainedAt.milliseconds()};
}

LastRunInfo runEnding(int exitCode, Timestamp finishedAt) {
  return {finishedAt - 1min, finishedAt, exitCode};
}

// A run with exit code 2 makes the session expired if it finished at or after the login, even
// while the claims still have time left. One that finished a second before the login is ignored,
// because the tokens it was refused with are not the present ones. Exit code 3 leaves the session
// as it was.
TEST(SessionStateTest, FollowsTheTokensExpiriesAndTheLastRun) {
  const auto obtained = now - 1h;
  const auto accessExpiry = now + 30min;
  const auto refreshExpiry = now + 48h;
  const auto withClaims =
      tokensObtained(obtained, test::jwtExpiringAt(accessExpiry), test::jwtExpiringAt(refreshExpiry));
  struct Case {
    const char* name;
    std::optional<TokenSet> tokens;
    std::optional<LastRunInfo> lastRun;
    SessionState expected;
  };
  // An expiry equal to now counts as passed. Tokens without claims obtained 25 hours ago show the
  // state in between: the access token ran out an hour ago (25 - 24), but the refresh token lasts
  // another 143 hours (168 - 25), so the session is accessExpired rather than expired.
  const Case cases[] = {
      {"no tokens", std::nullopt, std::nullopt, SessionState::notConnected()},
      {"claims read", withClaims, std::nullopt, SessionState::valid(accessExpiry, refreshExpiry, obtained)},
      {"no claims, obtained an hour ago", tokensObtained(obtained), std::nullopt,
       SessionState::valid(obtained + 24h, obtained + 168h, obtained)},
      {"no claims, obtained 25 hours ago", tokensObtained(now - 25h), std::nullopt,
       SessionState::accessExpired(now - 25h + 168h, now - 25h)},
      {"access expiry exactly now", tokensObtained(now - 24h), std::nullopt,
       SessionState::accessExpired(now + 144h, now - 24h)},
      {"refresh expiry exactly now", tokensObtained(now - 168h), std::nullopt, SessionState::expired(now)},
      {"refused by a run after the login", withClaims, runEnding(2, obtained + 1s),
       SessionState::expired(refreshExpiry)},
      {"refused by a run at the login", withClaims, runEnding(2, obtained),
       SessionState::expired(refreshExpiry)},
      {"login after the refused run", withClaims, runEnding(2, obtained - 1s),
       SessionState::valid(accessExpiry, refreshExpiry, obtained)},
      {"a run that failed otherwise", withClaims, runEnding(3, obtained + 1s),
       SessionState::valid(accessExpiry, refreshExpiry, obtained)},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionState::of(c.tokens, now, c.lastRun), c.expected) << c.name;
}

// An expired access token still counts as logged in, since the refresh token is what ends a
// session. The expired state keeps its refresh expiry but gives no obtainedAt, so callers must
// expect nullopt there.
TEST(SessionStateTest, AccessorsFollowTheCase) {
  const auto valid = SessionState::valid(now, now + 1h, now - 1h);
  EXPECT_TRUE(valid.isLoggedIn());
  EXPECT_EQ(valid.obtainedAt(), now - 1h);
  EXPECT_TRUE(SessionState::accessExpired(now, now - 1h).isLoggedIn());
  const auto expired = SessionState::expired(now);
  EXPECT_FALSE(expired.isLoggedIn());
  EXPECT_EQ(expired.refreshExpiresAt(), now);
  EXPECT_EQ(expired.obtainedAt(), std::nullopt);
  EXPECT_EQ(SessionState::notConnected().refreshExpiresAt(), std::nullopt);
  EXPECT_FALSE(SessionState::unreadable().isLoggedIn());
}

TEST(LastRunInfoTest, CopiesTheSummaryAndNamesTheOutcome) {
  RunSummary summary{now - 5min, now, {{"download", 3}}, {{"a", "x"}, {"b", "y"}}, 4, "boom"};
  const auto info = LastRunInfo::of(summary);
  // The two failure entries become the number 2, and the error text "boom" becomes the flag
  // hasError. An empty summary leaves that flag off.
  EXPECT_EQ(info, (LastRunInfo{now - 5min, now, 4, {{"download", 3}}, 2, true}));
  EXPECT_FALSE(LastRunInfo::of(RunSummary{}).hasError);

  // Codes 0 to 6 have an outcome. The last two entries lie just outside either end of that range:
  // they have no outcome, and their text falls back to the bare number.
  const std::map<int, std::string> texts = {
      {0, "ok"},
      {1, "ended with an error"},
      {2, "Plaud session expired"},
      {3, "Plaud unreachable"},
      {4, "some recordings failed"},
      {5, "another sync was running"},
      {6, "transcription incomplete"},
      {7, "exit code 7"},
      {-1, "exit code -1"},
  };
  for (const auto& [code, text] : texts) {
    const LastRunInfo run{now, now, code};
    EXPECT_EQ(run.outcomeText(), text) << code;
    EXPECT_EQ(run.outcome().has_value(), code >= 0 && code <= 6) << code;
  }
}

TEST(LastRunInfoTest, NotesOfTrashedAndStoredRecordings) {
  struct Case {
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> notes;
  };
  // Counts of zero give no note, just as absent ones do. Once one storage count is above zero,
  // uploads and downloads are both named, even at 0, while conflicts are added when there are
  // some. The Trash note comes before the storage note.
  const Case cases[] = {
      {{}, {}},
      {{{"trashed", 0}, {"uploaded", 0}}, {}},
      {{{"trashed", 1}}, {"1 recording moved to the Trash"}},
      {{{"trashed", 3}, {"downloaded", 2}}, {"3 recordings moved to the Trash", "0 uploaded, 2 downloaded"}},
      {{{"storage_conflicts", 1}}, {"0 uploaded, 0 downloaded, 1 conflict"}},
      {{{"uploaded", 5}, {"storage_conflicts", 2}}, {"5 uploaded, 0 downloaded, 2 conflicts"}},
  };
  for (const auto& c : cases) {
    LastRunInfo run;
    run.counts = c.counts;
    EXPECT_EQ(run.notes(), c.notes);
  }
}

TEST(LastRunInfoTest, FailedDownloadsCountOnlyThePlaudDownloadsFailures) {
  // Two transcriptions failed besides the one download.
  const auto run = LastRunInfo::of(RunSummary{now,
                                              now,
                                              {{"failed", 1}, {"transcription_failed", 2}},
                                              {{"a", "download"}, {"b", "speech"}, {"c", "speech"}},
                                              4});
  // failureCount takes in the whole failure list, three entries here, so it cannot stand for the
  // downloads. A run without any counts has 0 failed downloads.
  EXPECT_EQ(run.failureCount, 3);
  EXPECT_EQ(run.failedDownloads(), 1);
  EXPECT_EQ(LastRunInfo{}.failedDownloads(), 0);
}

TEST(BalanceInfoTest, TheLatestReadingWinsAndATieGoesToTheLiveOne) {
  Balance balance;
  balance.tier = "creator";
  balance.hours = 3.5;
  balance.resetsAt = now + 240h;
  const auto live = LiveBalance::of(balance, Subscription{"creator", "active", 120, 1000}, now);
  EXPECT_EQ(BalanceInfo::of(live), (BalanceInfo{3.5, now, now + 240h, "creator", 120, 1000, true}));

  // The first stored reading has the same instant as the live one. The second is a second newer
  // and resets in 1 hour instead of 240, which puts it in another period, so the result built from
  // it has no tier and no credits.
  const BalanceSnapshot sameTime{1.0, now, std::nullopt};
  const BalanceSnapshot later{1.0, now + 1s, now + 1h};
  EXPECT_TRUE(BalanceInfo::latest(live, sameTime)->live);
  EXPECT_EQ(BalanceInfo::latest(live, later), (BalanceInfo{1.0, now + 1s, now + 1h}));
  EXPECT_EQ(BalanceInfo::latest(std::nullopt, sameTime), (BalanceInfo{1.0, now}));
  EXPECT_TRUE(BalanceInfo::latest(live, std::nullopt)->live);
  EXPECT_EQ(BalanceInfo::latest(std::nullopt, std::nullopt), std::nullopt);
}

// A pass stores its reading without the plan and the credits; in the period
// of the live reading they still hold, and the credits follow its hours.
TEST(BalanceInfoTest, ALaterStoredReadingOfTheSamePeriodKeepsThePlanAndItsCredits) {
  Balance balance;
  balance.tier = "creator";
  balance.hours = 3.5;
  balance.creditsPerMinute = 20;
  balance.resetsAt = now + 240h;
  const auto live = LiveBalance::of(balance, Subscription{"creator", "active", 800, 5000}, now);
  // Three hours are 180 minutes, which at 20 credits each leave 3600 of the 5000, so 1400 are
  // used. The live reading obeys the same sum: 3.5 hours leave 4200 and 800 are used. Nine hours
  // would take 10,800 credits, more than the limit, and the used amount then stops at 0.
  EXPECT_EQ(BalanceInfo::latest(live, BalanceSnapshot{3.0, now + 1h, now + 240h}),
            (BalanceInfo{3.0, now + 1h, now + 240h, "creator", 1400, 5000, false}));
  // More hours than the limit pays for, or none left: the bar stays within it.
  EXPECT_EQ(BalanceInfo::latest(live, BalanceSnapshot{9.0, now + 1h, now + 240h})->creditsUsed, 0u);
  EXPECT_EQ(BalanceInfo::latest(live, BalanceSnapshot{0.0, now + 1h, now + 240h})->creditsUsed, 5000u);
  // Another period may have another plan.
  EXPECT_EQ(BalanceInfo::latest(live, BalanceSnapshot{3.0, now + 1h, now + 480h}),
            (BalanceInfo{3.0, now + 1h, now + 480h}));
}

// Recordings held in memory; their folders are real, for the files the
// planners look at.
class ArchiveCountsTest : public ::testing::Test {
protected:
  // Adding the same ID again replaces the earlier recording. The reference points into
  // scan.recordings, and tests edit the recording through it, one of them after adding further
  // recordings, so the container must keep its elements in place.
  LocalRecording& add(Manifest manifest, bool filesMissing = false) {
    const auto folder = dir / manifest.id;
    std::filesystem::create_directories(folder);
    // Copied before the manifest is moved: the right side of the assignment below is evaluated
    // first, so reading manifest.id as the key there would read a moved-from manifest.
    const auto id = manifest.id;
    return scan.recordings[id] = LocalRecording{folder, std::move(manifest), filesMissing};
  }
  // A recording with a current transcript.
  LocalRecording& addTranscribed(const std::string& id) {
    // The transcript has two halves, the entry in the manifest and the transcript.md file in the
    // folder. A test that wants a recording without a transcript resets the entry afterwards.
    auto manifest = test::plaudRecording(id, at("2025-03-01T09:00:00Z"));
    manifest.transcript = test::transcriptOf(test::audioDigest);
    auto& recording = add(manifest);
    test::writeFile(recording.dir / "transcript.md", "# Transcript\n");
    return recording;
  }

  test::TempDir dir;
  ArchiveScan scan;
};

TEST_F(ArchiveCountsTest, AnEmptyScanCountsNothing) {
  // The arguments after the scan are the number of attempts allowed, the IDs queued for another
  // transcription, and the refinement settings, where nullopt stands for none.
  const auto counts = ArchiveCounts::of(scan, 3, {}, ProcessingSettings{});
  EXPECT_EQ(counts, ArchiveCounts());
  EXPECT_FALSE(counts.hasProblem());
  // A broken folder is enough to make a problem, although it adds nothing to the recordings.
  scan.broken.push_back(dir / "broken");
  const auto withBroken = ArchiveCounts::of(scan, 3, {}, std::nullopt);
  EXPECT_EQ(withBroken.foldersWithoutManifest, 1);
  EXPECT_TRUE(withBroken.hasProblem());
  EXPECT_TRUE(ArchiveCounts::unreadableArchive().hasProblem());
}

TEST_F(ArchiveCountsTest, OnlyPlaudRecordingsCountAsRemovedOrWithoutAudio) {
  const auto start = at("2025-03-01T09:00:00Z");
  add(test::plaudRecording("fine", start));
  add(test::plaudRecording("missing-file", start), true);
  add(test::recordingManifest("no-audio-entry", start));
  auto removed = test::plaudRecording("removed", start);
  removed.removedFromCloudAt = start;
  add(removed, true);
  auto imported = test::recordingManifest("imported", start);
  imported.origin = "import";
  add(imported);
  auto recorded = test::plaudRecording("recorded", start);
  recorded.origin = "local";
  recorded.video = VideoEntry{"video.mov", 1'000'000, 60'000};
  add(recorded, true);
  auto plaudVideo = test::plaudRecording("plaud-video", start);
  plaudVideo.video = VideoEntry{"video.mov", 234, 60'000};
  add(plaudVideo);

  // "missing-file" and "no-audio-entry" are the two without audio. "removed" lacks its files too
  // but counts as removed instead, and "imported" and "recorded" are passed over because of their
  // origin. That leaves "fine" and "plaud-video" as the two that wait.
  const auto counts = ArchiveCounts::of(scan, 3, {}, std::nullopt);
  EXPECT_EQ(counts.recordings, 7);
  EXPECT_EQ(counts.removedFromCloud, 1);
  EXPECT_EQ(counts.withoutAudio, 2);
  // The sum of 1,000,000 and 234 comes from the manifests' video entries. No video file exists on
  // disk, and "recorded" is included although its files are marked missing.
  EXPECT_EQ(counts.videoBytes, 1'000'234u);
  // Those with usable audio and no transcript wait.
  EXPECT_EQ(counts.waiting, 2);
}

TEST_F(ArchiveCountsTest, TranscriptionCountsFollowThePlanWhateverTheTime) {
  addTranscribed("current");
  addTranscribed("queued");
  auto& refused = addTranscribed("refused");
  refused.manifest.transcript.reset();
  refused.manifest.transcriptionError =
      TranscriptionErrorEntry{FailureClass::rejected, "bad_audio", 422, 1, now};
  auto& later = addTranscribed("retry-later");
  later.manifest.transcript.reset();
  later.manifest.transcriptionError = TranscriptionErrorEntry{
      FailureClass::transient, "timeout", std::nullopt, 1, now, now + 1h, test::audioDigest};

  // "queued" waits despite its transcript, because the queue takes precedence. "retry-later" waits
  // as well, though its next try is an hour away: the count is given no current time to compare
  // with. "refused" was rejected, which is final after a single attempt.
  const auto counts = ArchiveCounts::of(scan, 3, {"queued"}, std::nullopt);
  EXPECT_EQ(counts.transcripts, 1);
  EXPECT_EQ(counts.waiting, 2);
  EXPECT_EQ(counts.failedTranscriptions, 1);

  // With no attempts allowed, the transient failure is final too.
  const auto none = ArchiveCounts::of(scan, 0, {"queued"}, std::nullopt);
  EXPECT_EQ(none.failedTranscriptions, 2);
  // "queued" is the one left waiting, so a lower attempts limit does not take a recording out of
  // the queue.
  EXPECT_EQ(none.waiting, 1);
  EXPECT_EQ(ArchiveCounts::of(scan, -5, {"queued"}, std::nullopt), none) << "fewer than none count as none";
}

TEST_F(ArchiveCountsTest, RefinementFailuresCountOnlyForTheCurrentTranscriptAndAChosenModel) {
  const ModelChoice model{ModelProvider::anthropic, "claude"};
  // Each with a current transcript whose hash is otherDigest.
  const auto failing = [&](const std::string& id, RefineStep step, FailureClass failureClass,
                           std::uint32_t attempts, const std::string& transcriptSHA256) -> LocalRecording& {
    auto& recording = addTranscribed(id);
    // All four failures get the same next-try time, so the step, the class, the attempts and the
    // transcript's hash are what tell them apart.
    recording.manifest.processingError = ProcessingErrorEntry{
        step, failureClass, "code", std::nullopt, attempts, now, now + 1h, transcriptSHA256};
    return recording;
  };
  auto& rejected = failing("rejected", RefineStep::cleanup, FailureClass::rejected, 1, test::otherDigest);
  failing("used-up", RefineStep::summary, FailureClass::transient, 3, test::otherDigest);
  failing("earlier-transcript", RefineStep::cleanup, FailureClass::rejected, 1, test::audioDigest);
  failing("attempts-left", RefineStep::cleanup, FailureClass::transient, 2, test::otherDigest);

  ProcessingSettings both;
  both.cleanupModel = model;
  both.summaryModel = model;
  // "rejected" is final at once, and "used-up" has spent three of three attempts.
  // "earlier-transcript" failed for a transcript with another hash, and "attempts-left" is at two
  // of three, so neither counts.
  EXPECT_EQ(ArchiveCounts::of(scan, 3, {}, both).failedProcessing, 2);

  ProcessingSettings cleanupOnly = both;
  cleanupOnly.summaryModel.reset();
  // "used-up" failed in the summary step, which has no model now, so its failure drops out and
  // "rejected" remains.
  EXPECT_EQ(ArchiveCounts::of(scan, 3, {}, cleanupOnly).failedProcessing, 1);

  ProcessingSettings off = both;
  off.enabled = false;
  ProcessingSettings noModel;
  for (const auto& processing :
       {std::optional<ProcessingSettings>(off), std::optional<ProcessingSettings>(noModel),
        std::optional<ProcessingSettings>()})
    EXPECT_EQ(ArchiveCounts::of(scan, 3, {}, processing).failedProcessing, 0);

  // A cleanup made since for this transcript is current: nothing failed any more.
  rejected.manifest.cleanup =
      CleanupEntry{".transcript.clean.json", "anthropic", "claude", test::otherDigest, now};
  test::writeFile(rejected.dir / ".transcript.clean.json", "{}");
  // The cleanup entry carries the hash of the current transcript and so overrides the older error.
  // "used-up" is the one failure left.
  EXPECT_EQ(ArchiveCounts::of(scan, 3, {}, both).failedProcessing, 1);
}

} // namespace
} // namespace velmora
