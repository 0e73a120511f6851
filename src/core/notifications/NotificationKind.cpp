/*
 * Turns a notification case into its category, identifier suffix, title and body. The accessors at
 * the end call describe on the stored case; it visits the variant, picks the overload for the
 * payload it holds and returns a complete Description, from which the accessor takes one field.
 * Nothing is cached, so each such call builds all the texts again. A new case needs its own
 * overload above the one that takes the variant.
 */
#include "core/notifications/NotificationKind.h"

#include <fmt/format.h>

namespace velmora {

namespace {

// Everything a kind shows, one row of the notification tables.
struct Description {
  // Decides the buttons, through actions(). Two kinds may share a category and still differ in
  // their suffix, as the two recordingEnded rows do.
  NotificationCategory category;
  std::string identifierSuffix;
  std::string title;
  std::string body;
};

// A clause without a final period, because the RecordingEnded body continues it with ", so the
// recording was stopped." The return after the switch is reached only by a value that no case
// lists.
std::string_view reason(RecordingEnd end) {
  switch (end) {
  case RecordingEnd::stop:
    return "Stop was clicked";
  case RecordingEnd::quit:
    return "velmora quit";
  case RecordingEnd::sleep:
    return "The computer went to sleep";
  case RecordingEnd::deviceLost:
    return "The microphone or the sound of the computer could not be recorded any more";
  case RecordingEnd::diskFull:
    return "The disk is full";
  }
  return {};
}

// Unlike the clauses for RecordingEnd, these stand as whole sentences: the VideoEnded body adds
// the period and then a second sentence about the audio.
std::string_view reason(VideoEnd end) {
  switch (end) {
  case VideoEnd::sourceGone:
    return "The recorded window or display is gone";
  case VideoEnd::streamFailed:
    return "The screen recording stopped";
  case VideoEnd::lowDiskSpace:
    return "Less than 1 GB of disk space is left";
  case VideoEnd::writerFailed:
    return "The video could not be written";
  }
  return {};
}

// Complete body texts: each names the cause and then what the user can do about it, which is why
// they are not assembled from a shared pattern.
std::string storageStoppedBody(StoragePause pause) {
  switch (pause) {
  case StoragePause::key:
    return "Storage stopped: the storage rejected the access key. Open velmora to change it.";
  case StoragePause::noBucket:
    return "Storage stopped: the bucket does not exist. Open velmora to check the settings.";
  case StoragePause::foreignPrefix:
    return "Storage stopped: the folder of the bucket holds something else. Open velmora to check the "
           "settings.";
  case StoragePause::unknownSchema:
    return "Storage stopped: the bucket was written by a newer version of velmora. Update the app.";
  }
  return {};
}

std::string cleanupStoppedBody(ModelProvider provider, Pause pause) {
  switch (pause) {
  case Pause::quota:
    return fmt::format("Cleanup stopped: the {} balance is used up. Open velmora to retry.",
                       displayName(provider));
  case Pause::key:
    return fmt::format("Cleanup stopped: {} rejected the API key. Open velmora to change it.",
                       displayName(provider));
  }
  return {};
}

// fmt never consults the locale unless asked to, so the hours always have a
// decimal point; "{:.1f}" rounds as printf's "%.1f" does.
Description describe(const NotificationKind::BalanceLow& kind) {
  // With hours at 3.14 the body says "about 3.1 hours".
  return {NotificationCategory::balanceLow, "balance-low", "ElevenLabs balance is low",
          fmt::format("ElevenLabs balance is low: about {:.1f} hours of transcription left.", kind.hours)};
}

Description describe(const NotificationKind::PausedQuota& kind) {
  return {NotificationCategory::pausedQuota, "paused-quota", "Transcription stopped",
          fmt::format("Transcription stopped: the {} balance is used up. {} recordings are waiting.",
                      displayName(kind.provider), kind.waiting)};
}

Description describe(const NotificationKind::PausedKey& kind) {
  return {NotificationCategory::pausedKey, "paused-key",
          fmt::format("{} rejected the API key", displayName(kind.provider)),
          fmt::format("{} rejected the API key. Open velmora to change it.", displayName(kind.provider))};
}

Description describe(const NotificationKind::Failed& kind) {
  return {NotificationCategory::failed, "failed", "Transcription failed",
          fmt::format("Transcription failed for {} recordings.", kind.count)};
}

// The suffix holds the provider but not the pause, so a key stop replaces an earlier quota stop of
// the same provider, while stops of two providers stand side by side.
Description describe(const NotificationKind::CleanupStopped& kind) {
  return {NotificationCategory::cleanupStopped, fmt::format("cleanup-stopped.{}", rawValue(kind.provider)),
          "Cleanup stopped", cleanupStoppedBody(kind.provider, kind.pause)};
}

// For diskFull the body reads "The disk is full, so the recording was stopped. What was recorded
// is saved."
Description describe(const NotificationKind::RecordingEnded& kind) {
  return {NotificationCategory::recordingEnded, "recording-ended", "Recording stopped",
          fmt::format("{}, so the recording was stopped. What was recorded is saved.", reason(kind.end))};
}

// Shares the category of RecordingEnded, and so its buttons, but has its own suffix: a later
// notice that the whole recording stopped does not replace this one.
Description describe(const NotificationKind::VideoEnded& kind) {
  return {NotificationCategory::recordingEnded, "recording-ended.video", "Video ended",
          fmt::format("{}. The audio is still being recorded.", reason(kind.end))};
}

Description describe(const NotificationKind::UpdateAvailable& kind) {
  return {NotificationCategory::updateAvailable, "update-available",
          fmt::format("velmora {} is available", kind.version.description()),
          "Update opens the download page. Install it as before: replace the app in Applications."};
}

Description describe(const NotificationKind::StorageStopped& kind) {
  return {NotificationCategory::storageStopped, "storage-stopped", "Storage stopped",
          storageStoppedBody(kind.pause)};
}

Description describe(const NotificationKind::SessionExpired&) {
  return {NotificationCategory::sessionExpired, "session-expired", "Plaud session expired",
          "Plaud session expired. Log in to keep syncing."};
}

// Uses the category of StorageStopped with a separate suffix, so neither notice replaces the
// other.
Description describe(const NotificationKind::StorageStateRepaired&) {
  return {NotificationCategory::storageStopped, "storage-state-repaired", "Storage state repaired",
          "The record of what this computer synced was damaged and has been rebuilt. The edits made here "
          "were kept; the storage's copies that differed are in the Trash."};
}

// Each payload type needs an exact overload declared above. A payload also converts implicitly to
// the variant, so a case without its own overload would still compile and call this function again
// without end.
Description describe(const NotificationKind::Case& kind) {
  return std::visit([](const auto& payload) { return describe(payload); }, kind);
}

} // namespace

std::optional<NotificationKind> NotificationKind::afterRecording(RecordingEnd end,
                                                                 const RecordingFinish& finish) {
  // Both conditions must hold: the recording ended by itself and something was stored. The
  // RecordingEnded body promises that the recording is saved, which would be untrue without the
  // second one.
  if (!isByItself(end) || !finish.isStored()) return std::nullopt;
  return recordingEnded(end);
}

std::string NotificationKind::identifier() const {
  // A low balance gives "com.velmora.app.notification.balance-low". Changing a suffix means that
  // new notices no longer replace those delivered under the old one.
  return "com.velmora.app.notification." + describe(value_).identifierSuffix;
}

NotificationCategory NotificationKind::category() const { return describe(value_).category; }

// The qualification is needed because the member of the same name hides the free function.
std::vector<NotificationAction> NotificationKind::actions() const { return velmora::actions(category()); }

std::string NotificationKind::title() const { return describe(value_).title; }

std::string NotificationKind::body() const { return describe(value_).body; }

} // namespace velmora
