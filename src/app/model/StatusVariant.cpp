/*
 * Turns a Config or a Snapshot into nested QVariantMaps that QML reads by key. The two toVariant
 * overloads build the outer map, and a helper for each part of the snapshot builds the inner ones.
 * Optional parts become an invalid QVariant when absent, while optional texts become empty
 * strings. Nothing is kept between calls, so a map is a copy that does not follow later changes.
 */
#include "app/model/StatusVariant.h"

#include "app/values/QtValues.h"

#include "core/record/RecordingText.h"
#include "core/status/KeyRejection.h"

#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::StatusVariant {

namespace {

// An absent instant gives an invalid QVariant, not an invalid date, so a view can test for it
// directly.
QVariant date(const std::optional<Timestamp>& instant) {
  return instant ? QVariant(qtDateTime(*instant)) : QVariant();
}

// Counts go to the views as numbers; JavaScript has no 64-bit integers.
QVariant count(const std::optional<std::uint64_t>& value) {
  // A double holds whole numbers exactly up to 2^53. Zero stays a number and so differs from an
  // absent count: 0 gives 0.0, no value gives an invalid QVariant.
  return value ? QVariant(static_cast<double>(*value)) : QVariant();
}

// The names are what the views compare with, so changing one here means changing it there too. The
// switch has no default, which lets the compiler warn about a case without a name; the last return
// serves values outside the enumeration.
std::string_view sessionName(SessionState::Kind kind) {
  switch (kind) {
  case SessionState::Kind::valid:
    return "valid";
  case SessionState::Kind::accessExpired:
    return "accessExpired";
  case SessionState::Kind::expired:
    return "expired";
  case SessionState::Kind::notConnected:
    return "notConnected";
  case SessionState::Kind::unreadable:
    return "unreadable";
  }
  return "notConnected";
}

QVariant lastRunValue(const std::optional<LastRunInfo>& run) {
  // Without a run the whole entry is invalid, so a view must test lastRun before it reads a field
  // of it.
  if (!run) return {};
  return QVariantMap{{"finishedAt", qtDateTime(run->finishedAt)},
                     {"outcomeText", qtText(run->outcomeText())},
                     {"succeeded", run->outcome() == Outcome::success},
                     {"notes", qtTexts(run->notes())}};
}

// The byte total goes out twice: as a number to calculate with and as the text made from that same
// number.
QVariantMap archiveValue(const ArchiveCounts& archive) {
  return QVariantMap{{"recordings", static_cast<qlonglong>(archive.recordings)},
                     {"transcripts", static_cast<qlonglong>(archive.transcripts)},
                     {"waiting", static_cast<qlonglong>(archive.waiting)},
                     {"videoBytes", static_cast<double>(archive.videoBytes)},
                     {"videoText", qtOptionalText(RecordingText::archiveVideo(archive.videoBytes))}};
}

QVariantMap sessionValue(const SessionState& session) {
  return QVariantMap{{"kind", qtText(sessionName(session.kind()))},
                     {"refreshExpiresAt", date(session.refreshExpiresAt())}};
}

QVariantMap modelKeysValue(const Snapshot& snapshot) {
  QVariantMap keys;
  // Goes over all providers, so each has an entry whatever the state of its key.
  for (const auto provider : allModelProviders)
    keys.insert(qtText(rawValue(provider)), qtText(rawValue(snapshot.modelKey(provider))));
  return keys;
}

// The sentence of each provider whose stored key was refused.
QVariantMap keyRejectionsValue(const Snapshot& snapshot) {
  // Unlike modelKeys, this holds only the refused providers: with none refused the map is empty,
  // and a missing entry means no refusal. A provider listed twice still gives one entry.
  QVariantMap rejections;
  for (const auto provider : snapshot.rejectedKeys)
    rejections.insert(qtText(rawValue(provider)), qtText(KeyRejection::modelKey(provider)));
  return rejections;
}

// Whether each provider can be used: its key is there, or it needs none.
QVariantMap modelReadyValue(const Snapshot& snapshot) {
  QVariantMap ready;
  for (const auto provider : allModelProviders)
    ready.insert(qtText(rawValue(provider)), snapshot.modelReady(provider));
  return ready;
}

// The credit counts may be absent on their own, so a balance can have hours and still lack
// creditsUsed or creditsLimit.
QVariant balanceValue(const std::optional<BalanceInfo>& balance) {
  if (!balance) return {};
  return QVariantMap{{"hours", balance->hours},
                     {"resetsAt", date(balance->resetsAt)},
                     {"tier", qtOptionalText(balance->tier)},
                     {"creditsUsed", count(balance->creditsUsed)},
                     {"creditsLimit", count(balance->creditsLimit)}};
}

QVariant speechModelValue(const std::optional<SpeechModelStatus>& status) {
  if (!status) return {};
  return QVariantMap{{"modelID", qtText(status->modelID)},
                     {"known", status->known},
                     {"canDownload", status->canDownload()},
                     {"text", qtText(status->text())}};
}

QVariant storageValue(const std::optional<StorageStatus>& storage) {
  if (!storage) return {};
  return QVariantMap{
      {"placeLine", qtText(storage->placeLine())},
      {"key", qtText(rawValue(storage->key))},
      {"keyRejection", storage->paused == StoragePause::key ? qtText(KeyRejection::storageKey) : QString()},
      {"lastSuccessAt", date(storage->lastSuccessAt)},
      {"countsLine", qtText(storage->countsLine())},
      {"waitingSizeLine", qtOptionalText(storage->waitingSizeLine())},
      {"inboxLine", qtOptionalText(storage->inboxLine())}};
}

} // namespace

QVariantMap toVariant(const Config& config) {
  const auto& settings = config.settings;
  return QVariantMap{
      {"dataDir", qtText(settings.dataDir)},
      {"archiveFolder", QUrl::fromLocalFile(QString::fromStdString(config.paths.archive.string()))},
      {"intervalMinutes", static_cast<qlonglong>(settings.intervalMinutes)},
      {"engine", qtText(rawValue(settings.transcription.engine))},
      {"transcriptionModel", qtText(settings.transcription.model)}};
}

QVariantMap toVariant(const Snapshot& snapshot) {
  // archive, session and the three provider maps are there in every snapshot; lastRun, balance,
  // speechModel and storage can be invalid.
  return QVariantMap{{"takenAt", qtDateTime(snapshot.takenAt)},
                     {"isNew", snapshot.isNew()},
                     {"lastRun", lastRunValue(snapshot.lastRun)},
                     {"archive", archiveValue(snapshot.archive)},
                     {"session", sessionValue(snapshot.session)},
                     {"modelKeys", modelKeysValue(snapshot)},
                     {"keyRejections", keyRejectionsValue(snapshot)},
                     {"modelReady", modelReadyValue(snapshot)},
                     {"balance", balanceValue(snapshot.balance)},
                     {"speechModel", speechModelValue(snapshot.speechModel)},
                     {"storage", storageValue(snapshot.storage)}};
}

} // namespace velmora::StatusVariant
