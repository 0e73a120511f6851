/*
 * Turns a snapshot and the settings into an ordered list of warnings for the user. A builder that
 * lives for one call runs a step per area, and each step appends to a shared list, so the order of
 * the calls is the order of the result. The transcription step has to come before the refinement
 * step, because it sets a flag that keeps the same missing key from being reported twice. Most
 * conditions are tested separately, so one area can add several warnings.
 */
#include "core/status/Warnings.h"

#include "core/record/RecordingText.h"
#include "core/settings/Settings.h"
#include "core/status/CountText.h"
#include "core/status/DuplicateFolderText.h"
#include "core/status/KeyRejection.h"
#include "core/status/LocalTimeText.h"
#include "core/status/Snapshot.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

namespace {

// Gives the flag argument of add() a readable name where a call must pass it to reach the provider
// behind it.
constexpr bool attention = true;

// "1 recording is", "2 recordings are".
std::string recordingsWithVerb(std::int64_t count, std::string_view one, std::string_view many) {
  // Only a count of exactly 1 takes the singular verb; 0 takes the plural one, like 2.
  return CountText::recordings(count) + " " + std::string(count == 1 ? one : many);
}

// Builds the list in order, one step at a time.
class WarningList {
public:
  WarningList(const Snapshot& snapshot, const Settings& settings, Timestamp now, std::string_view timeZone)
      : snapshot_(snapshot), settings_(settings), now_(now), timeZone_(timeZone) {}

  std::vector<Warning> build() {
    session();
    lastRun();
    transcription();
    refinement();
    storage();
    archive();
    permissions();
    if (snapshot_.notificationsAllowed == false)
      add(WarningKind::notificationsOff, "Notifications are turned off for velmora",
          WarningAction::openNotificationSettings);
    // A member is not moved out by a plain return, so the move avoids copying the list. It also
    // means that build() serves one call per builder.
    return std::move(list_);
  }

private:
  // A warning asks for attention unless its step passes false, as the steps do for missing keys, a
  // stopped model server and the screen permission.
  void add(WarningKind kind, std::string text, WarningAction action, bool needsAttention = attention,
           std::optional<ModelProvider> provider = std::nullopt) {
    list_.push_back({kind, std::move(text), action, needsAttention, provider});
  }

  bool keyPresent(ModelProvider provider) const { return isStored(snapshot_.modelKey(provider)); }

  std::string timeText(Timestamp time) const { return localTimeText(time, now_, timeZone_); }

  void session() {
    switch (snapshot_.session.kind()) {
    case SessionState::Kind::expired:
      add(WarningKind::sessionExpired, "Plaud session expired", WarningAction::logIn);
      break;
    case SessionState::Kind::unreadable:
      add(WarningKind::sessionUnreadable, "The Plaud login cannot be read", WarningAction::logIn);
      break;
    // These states add nothing: an expired access is not treated like an expired session, and a
    // missing connection is not a problem to report.
    case SessionState::Kind::valid:
    case SessionState::Kind::accessExpired:
    case SessionState::Kind::notConnected:
      break;
    }
  }

  void lastRun() {
    const auto& run = snapshot_.lastRun;
    if (!run) return;
    // A run without an outcome is handled like a success and adds no warning here, but its finish
    // time is still checked below.
    switch (run->outcome().value_or(Outcome::success)) {
    case Outcome::failure:
      add(WarningKind::syncError, "The last sync ended with an error", WarningAction::diagnostics);
      break;
    case Outcome::partialSync:
      add(WarningKind::downloadsFailed, CountText::recordings(run->failedDownloads()) + " failed to download",
          WarningAction::syncNow);
      break;
    case Outcome::unavailable:
      add(WarningKind::plaudUnreachable, "Plaud was unreachable at the last sync", WarningAction::syncNow);
      break;
    default:
      break;
    }
    // Three sync intervals, in seconds: 15 minutes give 3 * 60 * 15 = 2700 seconds, so the warning
    // starts 45 minutes after the last run finished. An interval of zero or less counts as one
    // minute, or 180 seconds; otherwise the threshold would be met at once. The check is separate
    // from the outcome, so an old failed run adds two warnings.
    const double threshold =
        3.0 * 60.0 * static_cast<double>(std::max<std::int64_t>(settings_.intervalMinutes, 1));
    if (now_.secondsSince(run->finishedAt) >= threshold)
      add(WarningKind::noRecentSync, "No sync since " + timeText(run->finishedAt), WarningAction::syncNow);
  }

  void transcription() {
    const auto& transcription = settings_.transcription;
    if (!transcription.enabled) return;
    const auto engine = transcription.engine;
    const std::string name(displayName(engine));
    if (needsKey(engine)) {
      if (!keyPresent(engine)) {
        add(WarningKind::noAPIKey, "No " + name + " API key", WarningAction::addKey, false, engine);
        // Read by refinement(), which then leaves out its own warning for the same provider.
        engineKeyReported_ = true;
      }
      // Refused by the transcription, or already by a balance read.
      if (snapshot_.pause == Pause::key || snapshot_.rejectedKeys.contains(engine))
        add(WarningKind::keyRejected, KeyRejection::modelKey(engine), WarningAction::changeKey, attention,
            engine);
      // A key refused in a balance read can stand next to a quota pause; then both warnings are
      // added, the key first.
      if (snapshot_.pause == Pause::quota)
        add(WarningKind::quotaPaused,
            "Transcription stopped: the " + name + " balance is used up. " +
                recordingsWithVerb(snapshot_.archive.waiting, "is", "are") + " waiting",
            WarningAction::retry);
    }
    // Outside the key block, so failed transcriptions are reported for engines that need no key as
    // well.
    if (snapshot_.archive.failedTranscriptions >= 1)
      add(WarningKind::transcriptionsFailed,
          "Transcription failed for " + CountText::recordings(snapshot_.archive.failedTranscriptions),
          WarningAction::retry);
    // A quota pause already says that the balance is used up, so the low balance is left out then.
    // Without a known balance nothing is added. The limit itself is not low: with a limit of 2
    // hours, 2.0 adds nothing and 1.54 is reported as about 1.5 hours left.
    if (engine == ModelProvider::elevenlabs && snapshot_.pause != Pause::quota && snapshot_.balance &&
        snapshot_.balance->hours < transcription.lowCreditHours)
      add(WarningKind::lowBalance,
          fmt::format("ElevenLabs balance is low: about {:.1f} hours left", snapshot_.balance->hours),
          WarningAction::none);
    if (engine == ModelProvider::local && snapshot_.speechModel) speechModel(*snapshot_.speechModel);
  }

  void speechModel(const SpeechModelStatus& model) {
    using Kind = SpeechModelFiles::State::Kind;
    // Returns before the state is looked at, so an unknown model never gets the offer to download
    // it.
    if (!model.known) {
      add(WarningKind::speechModelUnknown, "The speech model is not one this app can download",
          WarningAction::openSettings);
      return;
    }
    switch (model.state.kind) {
    case Kind::incomplete:
      add(WarningKind::speechModelMissing, "The speech model download is incomplete",
          WarningAction::downloadSpeechModel);
      break;
    case Kind::notDownloaded:
      add(WarningKind::speechModelMissing, "The speech model is not downloaded",
          WarningAction::downloadSpeechModel);
      break;
    // A failed load matters only once the files are complete; before that, the missing download is
    // the warning.
    case Kind::ready:
      if (snapshot_.speechModelLoadFailed)
        add(WarningKind::speechModelUnloadable, "The speech model could not be loaded",
            WarningAction::openSettings);
      break;
    }
  }

  void refinement() {
    const auto& processing = settings_.processing;
    if (!processing.enabled) return;
    const auto providers = processing.selectedProviders();
    for (const auto provider : providers) {
      // The local provider needs no key, so it can never be missing one.
      if (provider == ModelProvider::local || keyPresent(provider)) continue;
      // One missing key is reported once.
      if (engineKeyReported_ && provider == settings_.transcription.engine) continue;
      add(WarningKind::noModelKey,
          "No " + std::string(displayName(provider)) + " API key for the selected model",
          WarningAction::addKey, false, provider);
    }
    // A second loop, so that the missing keys of all providers come before the first pause or
    // stopped server. It also visits the providers that the loop above passed over.
    for (const auto provider : providers) providerState(provider);
    if (snapshot_.archive.failedProcessing >= 1)
      add(WarningKind::processingFailed,
          "Cleanup or summary failed for " + CountText::recordings(snapshot_.archive.failedProcessing),
          WarningAction::retry);
  }

  void providerState(ModelProvider provider) {
    const std::string name(displayName(provider));
    const auto paused = snapshot_.processingPaused.find(provider);
    if (paused != snapshot_.processingPaused.end()) {
      // Any pause other than a refused key is worded as a used-up balance, so a new kind of pause
      // would need its own branch here.
      if (paused->second == Pause::key)
        add(WarningKind::modelKeyRejected, KeyRejection::modelKey(provider), WarningAction::changeKey,
            attention, provider);
      else
        add(WarningKind::modelQuotaPaused, "Cleanup stopped: the " + name + " balance is used up",
            WarningAction::retry, attention, provider);
    }
    // Checked apart from the pause, so one provider can add both warnings.
    const auto server = snapshot_.modelServersNotRunning.find(provider);
    if (server != snapshot_.modelServersNotRunning.end())
      add(WarningKind::modelServerNotRunning,
          "The local model server is not running (" + server->second + ")", WarningAction::openSettings,
          false, provider);
  }

  void storage() {
    const auto& storage = snapshot_.storage;
    if (!storage) return;
    // At most one of these three is added: a refused key goes before any other pause, and a pause
    // before a long silence, which it would explain. The silence counts from exactly 24 hours
    // after the last success, and a storage that never had a success is not reported as
    // unreachable.
    if (storage->paused == StoragePause::key)
      add(WarningKind::storageKeyRejected, std::string(KeyRejection::storageKey),
          WarningAction::changeStorageKey);
    else if (storage->paused)
      add(WarningKind::storageUnusable, "The storage bucket cannot be used", WarningAction::openSettings);
    else if (storage->lastSuccessAt && now_ - *storage->lastSuccessAt >= storageUnreachableAfter)
      add(WarningKind::storageUnreachable,
          "The storage has not been reached since " + timeText(*storage->lastSuccessAt),
          WarningAction::syncNow);
    if (storage->failed >= 1)
      add(WarningKind::storageFailed,
          CountText::recordings(storage->failed) + " could not be copied to the storage",
          WarningAction::syncNow);
    // This counter and the next belong to the last run, not to the storage state, so both need a
    // run to exist.
    if (snapshot_.lastRun && snapshot_.lastRun->count("storage_held_back") >= 1)
      add(WarningKind::storageDeletionsHeldBack, "Too many recordings were deleted in the storage at once",
          WarningAction::diagnostics);
    if (snapshot_.lastRun && snapshot_.lastRun->count("storage_state_repaired") >= 1)
      add(WarningKind::storageStateRepaired,
          "The storage state file was damaged and has been repaired; edits made here were kept",
          WarningAction::diagnostics);
    if (storage->inboxRefused >= 1)
      add(WarningKind::storageInboxRefused,
          CountText::files(storage->inboxRefused) + " in the storage's inbox could not be imported",
          WarningAction::diagnostics);
  }

  // The duplicates only add detail to the archive warning; hasProblem() alone decides whether it
  // appears.
  void archive() {
    const auto& archive = snapshot_.archive;
    if (archive.withoutAudio >= 1)
      add(WarningKind::recordingsWithoutAudio,
          recordingsWithVerb(archive.withoutAudio, "has", "have") + " no audio yet", WarningAction::syncNow);
    // Folders that hold one recording are named: the one left out is not
    // in the list, and only the user can tell which of them to keep.
    if (archive.hasProblem())
      add(WarningKind::archiveProblem,
          archive.duplicates.empty()
              ? std::string("The archive has a problem")
              : "The archive has a problem: " + DuplicateFolderText::summary(archive.duplicates),
          WarningAction::diagnostics);
    if (snapshot_.protectedLocation)
      add(WarningKind::protectedLocation, "The archive folder is in a protected location",
          WarningAction::openSettings);
  }

  void permissions() {
    const auto& permissions = snapshot_.capturePermissions;
    // Only a refusal is reported; a permission in any other state adds nothing.
    if (permissions.microphone == PermissionState::denied)
      add(WarningKind::microphoneRefused, std::string(RecordingText::refused(CapturePermission::microphone)),
          WarningAction::openPrivacySettings);
    if (permissions.systemAudio == PermissionState::denied)
      add(WarningKind::systemAudioRefused,
          std::string(RecordingText::refused(CapturePermission::systemAudio)),
          WarningAction::openPrivacySettings);
    if (permissions.screen == PermissionState::denied)
      add(WarningKind::screenRefused, std::string(RecordingText::refused(CapturePermission::screen)),
          WarningAction::openPrivacySettings, false);
  }

  // The snapshot, the settings and the time zone text are borrowed, so they must outlive the
  // builder.
  const Snapshot& snapshot_;
  const Settings& settings_;
  Timestamp now_;
  std::string_view timeZone_;
  bool engineKeyReported_ = false;
  std::vector<Warning> list_;
};

} // namespace

std::vector<Warning> warnings(const Snapshot& snapshot, const Settings& settings, Timestamp now,
                              std::string_view timeZone) {
  // The builder is a temporary that ends with this statement, while the arguments it refers to
  // last until the caller has the list.
  return WarningList(snapshot, settings, now, timeZone).build();
}

} // namespace velmora
