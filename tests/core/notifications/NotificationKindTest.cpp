/*
 * Pins what each kind of notification shows and how it is identified, grouped and compared. A
 * large table fixes the identifier, category, title and body for each payload. The later tests
 * cover the rules behind it: which payloads enter the identifier, how numbers are written whatever
 * the locale, when the end of a recording is worth a notice, and what makes two kinds equal.
 */
#include "core/notifications/NotificationKind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <locale>

namespace velmora {
namespace {

// Identifiers are checked as this prefix and a suffix. Categories have a prefix of their own, so
// the two can't be mixed up.
constexpr auto prefix = "com.velmora.app.notification.";

// One expected notification. The title and body are written out whole, not built from parts, so
// any change of wording shows up here.
struct KindTexts {
  NotificationKind kind;
  std::string identifierSuffix;
  NotificationCategory category;
  std::string title;
  std::string body;
};

TEST(NotificationKindTest, EveryKindHasItsIdentifierCategoryAndTexts) {
  // Kinds with a payload appear once for each text they can produce, so several rows share an
  // identifier. The numbers are chosen for their form: 0.44 hours becomes 0.4, and 12345 and
  // 1000000 are written without separators. The word "recordings" stays the same for a count of 1.
  const std::vector<KindTexts> table = {
      {NotificationKind::balanceLow(0.44), "balance-low", NotificationCategory::balanceLow,
       "ElevenLabs balance is low", "ElevenLabs balance is low: about 0.4 hours of transcription left."},
      {NotificationKind::pausedQuota(ModelProvider::elevenlabs, 1), "paused-quota",
       NotificationCategory::pausedQuota, "Transcription stopped",
       "Transcription stopped: the ElevenLabs balance is used up. 1 recordings are waiting."},
      {NotificationKind::pausedQuota(ModelProvider::openai, 12345), "paused-quota",
       NotificationCategory::pausedQuota, "Transcription stopped",
       "Transcription stopped: the OpenAI balance is used up. 12345 recordings are waiting."},
      {NotificationKind::pausedKey(ModelProvider::openrouter), "paused-key", NotificationCategory::pausedKey,
       "OpenRouter rejected the API key", "OpenRouter rejected the API key. Open velmora to change it."},
      {NotificationKind::failed(1), "failed", NotificationCategory::failed, "Transcription failed",
       "Transcription failed for 1 recordings."},
      {NotificationKind::failed(1000000), "failed", NotificationCategory::failed, "Transcription failed",
       "Transcription failed for 1000000 recordings."},
      {NotificationKind::cleanupStopped(ModelProvider::anthropic, Pause::quota), "cleanup-stopped.anthropic",
       NotificationCategory::cleanupStopped, "Cleanup stopped",
       "Cleanup stopped: the Anthropic balance is used up. Open velmora to retry."},
      {NotificationKind::cleanupStopped(ModelProvider::local, Pause::key), "cleanup-stopped.local",
       NotificationCategory::cleanupStopped, "Cleanup stopped",
       "Cleanup stopped: Local rejected the API key. Open velmora to change it."},
      {NotificationKind::recordingEnded(RecordingEnd::stop), "recording-ended",
       NotificationCategory::recordingEnded, "Recording stopped",
       "Stop was clicked, so the recording was stopped. What was recorded is saved."},
      {NotificationKind::recordingEnded(RecordingEnd::quit), "recording-ended",
       NotificationCategory::recordingEnded, "Recording stopped",
       "velmora quit, so the recording was stopped. What was recorded is saved."},
      {NotificationKind::recordingEnded(RecordingEnd::sleep), "recording-ended",
       NotificationCategory::recordingEnded, "Recording stopped",
       "The computer went to sleep, so the recording was stopped. What was recorded is saved."},
      {NotificationKind::recordingEnded(RecordingEnd::deviceLost), "recording-ended",
       NotificationCategory::recordingEnded, "Recording stopped",
       "The microphone or the sound of the computer could not be recorded any more, so the recording was "
       "stopped. "
       "What was recorded is saved."},
      {NotificationKind::recordingEnded(RecordingEnd::diskFull), "recording-ended",
       NotificationCategory::recordingEnded, "Recording stopped",
       "The disk is full, so the recording was stopped. What was recorded is saved."},
      {NotificationKind::videoEnded(VideoEnd::sourceGone), "recording-ended.video",
       NotificationCategory::recordingEnded, "Video ended",
       "The recorded window or display is gone. The audio is still being recorded."},
      {NotificationKind::videoEnded(VideoEnd::streamFailed), "recording-ended.video",
       NotificationCategory::recordingEnded, "Video ended",
       "The screen recording stopped. The audio is still being recorded."},
      {NotificationKind::videoEnded(VideoEnd::lowDiskSpace), "recording-ended.video",
       NotificationCategory::recordingEnded, "Video ended",
       "Less than 1 GB of disk space is left. The audio is still being recorded."},
      {NotificationKind::videoEnded(VideoEnd::writerFailed), "recording-ended.video",
       NotificationCategory::recordingEnded, "Video ended",
       "The video could not be written. The audio is still being recorded."},
      {NotificationKind::updateAvailable(AppVersion{1, 10, 0}), "update-available",
       NotificationCategory::updateAvailable, "velmora 1.10.0 is available",
       "Update opens the download page. Install it as before: replace the app in Applications."},
      {NotificationKind::storageStopped(StoragePause::key), "storage-stopped",
       NotificationCategory::storageStopped, "Storage stopped",
       "Storage stopped: the storage rejected the access key. Open velmora to change it."},
      {NotificationKind::storageStopped(StoragePause::noBucket), "storage-stopped",
       NotificationCategory::storageStopped, "Storage stopped",
       "Storage stopped: the bucket does not exist. Open velmora to check the settings."},
      {NotificationKind::storageStopped(StoragePause::foreignPrefix), "storage-stopped",
       NotificationCategory::storageStopped, "Storage stopped",
       "Storage stopped: the folder of the bucket holds something else. Open velmora to check the settings."},
      {NotificationKind::storageStopped(StoragePause::unknownSchema), "storage-stopped",
       NotificationCategory::storageStopped, "Storage stopped",
       "Storage stopped: the bucket was written by a newer version of velmora. Update the app."},
      {NotificationKind::sessionExpired(), "session-expired", NotificationCategory::sessionExpired,
       "Plaud session expired", "Plaud session expired. Log in to keep syncing."},
      {NotificationKind::storageStateRepaired(), "storage-state-repaired",
       NotificationCategory::storageStopped, "Storage state repaired",
       "The record of what this computer synced was damaged and has been rebuilt. The edits made here were "
       "kept; the storage's copies that differed are in the Trash."},
  };
  for (const auto& row : table) {
    // The body names the row in a failure, because identifiers and titles repeat between rows.
    SCOPED_TRACE(row.body);
    EXPECT_EQ(row.kind.identifier(), prefix + row.identifierSuffix);
    EXPECT_EQ(row.kind.category(), row.category);
    // A kind offers exactly the buttons of its category. The repaired storage state therefore gets
    // the button of storageStopped, though its identifier is its own.
    EXPECT_EQ(row.kind.actions(), actions(row.category));
    EXPECT_EQ(row.kind.title(), row.title);
    EXPECT_EQ(row.kind.body(), row.body);
  }
}

TEST(NotificationKindTest, OnlyCleanupStopsHaveAnIdentifierPerProvider) {
  // Neither the provider nor the count enters the identifier: ElevenLabs with 1 waiting and OpenAI
  // with 7 give the same one.
  EXPECT_EQ(NotificationKind::pausedQuota(ModelProvider::elevenlabs, 1).identifier(),
            NotificationKind::pausedQuota(ModelProvider::openai, 7).identifier());
  EXPECT_EQ(NotificationKind::pausedKey(ModelProvider::elevenlabs).identifier(),
            NotificationKind::pausedKey(ModelProvider::anthropic).identifier());

  // For a cleanup stop the provider's name is added to the identifier, so stops at two providers
  // stay apart.
  const auto openrouter = NotificationKind::cleanupStopped(ModelProvider::openrouter, Pause::key);
  EXPECT_EQ(openrouter.identifier(), "com.velmora.app.notification.cleanup-stopped.openrouter");
  // The category leaves the provider out, so one registered category and its button serve all
  // providers.
  EXPECT_EQ(rawValue(openrouter.category()), "com.velmora.app.category.cleanup-stopped");
  EXPECT_EQ(openrouter.actions(), std::vector{NotificationAction::openApp});
  EXPECT_NE(openrouter.identifier(),
            NotificationKind::cleanupStopped(ModelProvider::openai, Pause::key).identifier());
  // The reason for the stop doesn't enter the identifier: a rejected key and a used-up balance at
  // one provider share it.
  EXPECT_EQ(openrouter.identifier(),
            NotificationKind::cleanupStopped(ModelProvider::openrouter, Pause::quota).identifier());
}

TEST(NotificationKindTest, AVideoNoticeDoesNotReplaceARecordingNotice) {
  // Both kinds belong to one category and differ in the identifier alone, "recording-ended.video"
  // against "recording-ended". A video can end while the audio goes on, so both notices may be due
  // for one recording.
  const auto video = NotificationKind::videoEnded(VideoEnd::sourceGone);
  const auto recording = NotificationKind::recordingEnded(RecordingEnd::sleep);
  EXPECT_EQ(video.category(), recording.category());
  EXPECT_NE(video.identifier(), recording.identifier());
}

TEST(NotificationKindTest, HoursHaveOneDecimalRoundedAsPrintfDoes) {
  // Rounding carries into the whole number: 1.96 becomes 2.0, with the zero kept.
  EXPECT_EQ(NotificationKind::balanceLow(1.96).body(),
            "ElevenLabs balance is low: about 2.0 hours of transcription left.");
  // Most of these lie at or near the middle between two tenths, where ways of rounding differ.
  // 0.25 is an exact tie and glibc's printf gives 0.2, while 0.35 is stored slightly below its
  // written value and gives 0.3. The last value, -0.01, keeps its sign and gives -0.0.
  for (const double hours :
       {0.0, 0.04, 0.05, 0.15, 0.25, 0.35, 0.45, 1.25, 2.675, 9.95, 99.95, 12345.65, -0.01}) {
    char expected[64];
    // The expected text comes from printf itself and not from a written list, so the body must
    // agree with it digit for digit.
    std::snprintf(expected, sizeof expected, "%.1f", hours);
    EXPECT_EQ(NotificationKind::balanceLow(hours).body(),
              std::string("ElevenLabs balance is low: about ") + expected + " hours of transcription left.")
        << hours;
  }
}

// A locale that writes a decimal comma, as many users' locales do.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds one character of value 3, which means groups of three digits, repeated. With
  // the point as separator, a stream in this locale writes 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(NotificationKindTest, NumbersIgnoreTheUsersLocale) {
  // The new locale takes ownership of the facet, so nothing here deletes it. Streams made from now
  // on take the global locale, so a body built with a plain stream would show the comma and the
  // points.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  const auto hours = NotificationKind::balanceLow(1.96).body();
  const auto count = NotificationKind::failed(1234567).body();
  // Both bodies are built by now. The old locale is put back before the checks, so that their
  // output and the later tests don't run under the changed one.
  std::locale::global(previous);
  EXPECT_EQ(hours, "ElevenLabs balance is low: about 2.0 hours of transcription left.");
  EXPECT_EQ(count, "Transcription failed for 1234567 recordings.");
}

TEST(NotificationKindTest, AfterRecordingNamesOnlyEndsTheUserDidNotAskForThatKeptSomething) {
  // The recording's path and manifest only fill the value; what counts is that something was
  // stored and not discarded.
  const auto stored = RecordingFinish::stored(LocalRecording{"/archive/2024-05/rec", Manifest{}, false});
  const auto discarded = RecordingFinish::discarded();
  for (const auto end : allRecordingEnds) {
    SCOPED_TRACE(rawValue(end));
    // When nothing was kept there is no notice, whatever ended the recording.
    EXPECT_EQ(NotificationKind::afterRecording(end, discarded), std::nullopt);
    // Stopping and quitting are the user's own acts and need no notice. The other ends, such as
    // sleep or a full disk, must give the same notice as recordingEnded does.
    const bool byItself = end != RecordingEnd::stop && end != RecordingEnd::quit;
    EXPECT_EQ(NotificationKind::afterRecording(end, stored),
              byItself ? std::optional(NotificationKind::recordingEnded(end)) : std::nullopt);
  }
}

TEST(NotificationKindTest, EqualWhenTheSameCaseWithEqualPayloads) {
  // The version is compared by value, so one built from its numbers equals one parsed from text.
  EXPECT_EQ(NotificationKind::updateAvailable(AppVersion{1, 4, 0}),
            NotificationKind::updateAvailable(*AppVersion::parse("1.4.0")));
  EXPECT_NE(NotificationKind::updateAvailable(AppVersion{1, 4, 0}),
            NotificationKind::updateAvailable(AppVersion{1, 4, 1}));
  EXPECT_EQ(NotificationKind::balanceLow(1.5), NotificationKind::balanceLow(1.5));
  // Both would show 1.5 hours, yet they differ: equality compares the payload itself and not the
  // text made from it.
  EXPECT_NE(NotificationKind::balanceLow(1.5), NotificationKind::balanceLow(1.50001));
  EXPECT_NE(NotificationKind::pausedQuota(ModelProvider::openai, 3),
            NotificationKind::pausedQuota(ModelProvider::openai, 4));
  EXPECT_NE(NotificationKind::pausedKey(ModelProvider::openai),
            NotificationKind::pausedKey(ModelProvider::local));
  EXPECT_NE(NotificationKind::recordingEnded(RecordingEnd::sleep),
            NotificationKind::recordingEnded(RecordingEnd::diskFull));
  // Both carry the count 0, so only the case tells them apart.
  EXPECT_NE(NotificationKind::failed(0), NotificationKind::pausedQuota(ModelProvider::openai, 0));
  EXPECT_EQ(NotificationKind::sessionExpired(), NotificationKind::sessionExpired());
}

} // namespace
} // namespace velmora
