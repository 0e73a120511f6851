/*
 * Shows one opened recording and applies the user's edits, summary requests and speaker names.
 * Opening clears the old detail and queues a read; the read works on copies away from the main
 * thread, and its outcome counts only while its generation and recording are still current.
 * Callbacks gather in one shared list, which the current read, a close or a load with nothing to
 * read empties. An edit or a new name goes through a session job or the settings first and then
 * reads the detail again.
 */
#include "app/model/AppModel.h"

#include "app/model/DetailVariant.h"
#include "app/model/ObservedField.h"
#include "app/services/HostTimeZone.h"
#include "core/foundation/Log.h"
#include "core/refine/RefinePlanner.h"
#include "core/status/Playback.h"

#include <QMetaObject>
#include <QUrl>

#include <utility>

namespace velmora {
namespace {

constexpr std::string_view settingsCannotBeRead = "The settings cannot be read";

// Any kind but noTranscript gets the general text; the error's own description goes only to the
// log.
std::string_view shownError(RecordingDetailError::Kind kind) {
  return kind == RecordingDetailError::Kind::noTranscript ? "The recording has no transcript"
                                                          : "The transcript cannot be read";
}

// The first key found decides: a map with both "title" and "speakerID" changes the title. A
// missing text key reads as empty, so "speakerID" without "name" gives an empty name.
std::optional<RecordingChange> changeFrom(const QVariantMap& change) {
  const auto text = [&](const char* key) { return change.value(key).toString().toStdString(); };
  if (change.contains("title")) return RecordingChange::title(text("title"));
  if (change.contains("speakerID")) return RecordingChange::speakerName(text("speakerID"), text("name"));
  bool lowerOK = false;
  bool upperOK = false;
  const auto lower = change.value("lower").toLongLong(&lowerOK);
  const auto upper = change.value("upper").toLongLong(&upperOK);
  // A missing bound fails its conversion and lands here too. The sign is tested before the cast to
  // size_t, where -1 would become a huge index. Bounds 4 and 4 pass, 5 and 4 do not.
  if (!lowerOK || !upperOK || lower < 0 || upper < lower) return std::nullopt;
  return RecordingChange::turnText({std::size_t(lower), std::size_t(upper)}, text("text"));
}

} // namespace

void AppModel::openRecording(const std::string& id) {
  session_.services().player().stop();
  setOpenRecordingID(id);
  setDetail(std::nullopt);
  setDetailError(std::nullopt);
  // The read starts on a later turn of the event loop and takes the ID open by then. If A and then
  // B are opened before that turn, both queued calls read B, and the second makes the first one's
  // outcome stale.
  QMetaObject::invokeMethod(
      this, [this] { loadDetail({}); }, Qt::QueuedConnection);
}

// Callers that overlap share the list, so the newest read answers them all. Without a
// configuration or an open recording, the callbacks run at once with nothing read.
void AppModel::loadDetail(std::function<void()> then) {
  if (then) detailWaits_.push_back(std::move(then));
  if (!session_.config() || !openRecordingID_) return detailWaitsEnded();
  // With reads 4 and 5 under way, the outcome of 4 finds the counter at 5 and is dropped; 5 then
  // also runs the callbacks that came with 4.
  const auto generation = ++detailGeneration_;
  const auto id = *openRecordingID_;
  using Outcome = std::variant<LocalRecordingDetail, RecordingDetailError>;
  session_.offMain(
      [config = *session_.config(), id]() -> Outcome {
        // Errors travel back as values of the variant, so the main thread handles them along with
        // the detail. Other standard exceptions become unreadable.
        try {
          return LocalRecordingDetail::load(config, id, hostTimeZone());
        } catch (const RecordingDetailError& error) {
          return error;
        } catch (const std::exception&) {
          return RecordingDetailError(RecordingDetailError::Kind::unreadable);
        }
      },
      [this, generation, id](Outcome outcome) {
        // Another read started, or another recording was opened or the detail
        // closed: the callers wait for the detail that read shows.
        if (generation != detailGeneration_ || openRecordingID_ != id) return;
        detailRead(id, outcome);
        // Runs after the detail is set, so the callbacks find the new state. If detailRead closed
        // the detail, the list is already empty and this does nothing.
        detailWaitsEnded();
      });
}

void AppModel::detailWaitsEnded() {
  // The list is emptied before the first callback runs: one that calls loadDetail adds to a fresh
  // list instead of changing the one being walked, and none runs twice.
  for (auto& then : std::exchange(detailWaits_, {})) then();
}

void AppModel::detailRead(const std::string& id,
                          const std::variant<LocalRecordingDetail, RecordingDetailError>& outcome) {
  if (const auto* detail = std::get_if<LocalRecordingDetail>(&outcome)) {
    // The error goes first, so whoever reacts to detailChanged doesn't find the old error beside
    // the new detail.
    setDetailError(std::nullopt);
    setDetail(*detail);
    follow(detail->media().url);
    return;
  }
  const auto& error = std::get<RecordingDetailError>(outcome);
  // Such an error ends the whole view, with no error text left behind. Other errors keep the
  // recording open and show a short text in place of the detail.
  if (error.closesTheDetail()) {
    Log::app().info("{}: no longer in the archive; detail closed", pub(id));
    return closeDetail();
  }
  Log::app().error("{}: detail not shown ({})", pub(id), pub(error.description()));
  setDetail(std::nullopt);
  setDetailError(std::string(shownError(error.kind())));
  session_.services().player().stop();
}

void AppModel::closeDetail() {
  session_.services().player().stop();
  // Comparing IDs alone would not do: if the same recording is closed and opened again while a
  // read runs, the ID matches once more, but the generation doesn't.
  ++detailGeneration_;
  setOpenRecordingID(std::nullopt);
  setDetail(std::nullopt);
  setDetailError(std::nullopt);
  // A read under way is now stale and won't run the callbacks, so they are released here, with no
  // detail shown.
  detailWaitsEnded();
}

// The same file keeps playing where it is; another one starts where the
// player stood; nothing to play stops it.
void AppModel::follow(const std::optional<std::filesystem::path>& media) {
  auto& player = session_.services().player();
  // Stays empty when the player has no file, so that "nothing loaded" isn't compared as an empty
  // path.
  std::optional<std::filesystem::path> loaded;
  if (!player.url().isEmpty()) loaded = player.url().toLocalFile().toStdString();
  const auto next = Playback::follow(media, loaded, player.time(), player.isPlaying());
  switch (next.kind) {
  case Playback::Follow::Kind::load:
    player.load(QUrl::fromLocalFile(QString::fromStdString(next.url.string())), next.at, next.play);
    break;
  case Playback::Follow::Kind::keep:
    break;
  case Playback::Follow::Kind::stop:
    player.stop();
    break;
  }
}

// Without an open recording or while a job runs, the edit is dropped and saved isn't called; a job
// that reports a problem doesn't call it either.
void AppModel::edit(const RecordingChange& change, std::function<void()> saved) {
  if (!openRecordingID_ || session_.running()) return;
  // The ID is copied, so the edit reaches the recording it was made for even if another is opened
  // before the job runs.
  session_.runUserJob([id = *openRecordingID_, change](
                          SyncCoordinator& coordinator) { return coordinator.editRecording(id, change); },
                      [this, saved = std::move(saved)](const JobReport& report) {
                        // The field that asked closes on the detail as saved: before it
                        // is read again, the detail would show the old text meanwhile.
                        if (!report.problem && saved) loadDetail(saved);
                      });
}

// An empty result means either that nothing stands in the way or that no snapshot has been read
// yet; canAskForSummary tells the two apart by testing the snapshot itself.
std::optional<std::string> AppModel::summaryUnavailableReason() const {
  if (!session_.config()) return std::string(settingsCannotBeRead);
  if (!session_.snapshot()) return std::nullopt;
  const auto reason = RefinePlanner::summaryUnavailable(session_.config()->processing(),
                                                        session_.snapshot()->readyProviders(),
                                                        session_.snapshot()->processingPaused);
  if (!reason) return std::nullopt;
  return reason->description();
}

bool AppModel::canAskForSummary() const {
  return session_.snapshot() && !summaryUnavailableReason() && !session_.running();
}

void AppModel::regenerateSummary() {
  // Checked again at the time of the call, since a job may have started after the view last asked.
  if (!openRecordingID_ || !canAskForSummary()) return;
  session_.runUserJob(
      [id = *openRecordingID_](SyncCoordinator& coordinator) { return coordinator.regenerateSummary(id); },
      {});
}

void AppModel::nameLibrarySpeaker(const std::string& id, const std::string& name, SaveDone done) {
  if (!session_.config()) {
    // The session's own error is preferred; the general text only fills in when it has none.
    if (done) done(session_.configError().value_or(std::string(settingsCannotBeRead)));
    return;
  }
  settings_.writeSettings(
      [id, name](const Settings& stored) {
        // Changes one name in a copy of the stored settings handed in, so the other values stay as
        // stored.
        auto next = stored;
        next.transcription.setSpeakerName(name, id);
        return next;
      },
      [this, done = std::move(done)](const std::optional<std::string>& error) {
        // The detail shows the names as they are now, whether or not the save worked.
        loadDetail([done, error] {
          if (done) done(error);
        });
      });
}

void AppModel::setDetail(std::optional<LocalRecordingDetail> detail) {
  if (assignChanged(detail_, std::move(detail))) Q_EMIT detailChanged();
}

void AppModel::setDetailError(std::optional<std::string> error) {
  if (assignChanged(detailError_, std::move(error))) Q_EMIT detailErrorChanged();
}

// For the views.

void AppModel::openRecording(const QString& id) { openRecording(id.toStdString()); }

// The empty callback isn't added to the waiting list.
void AppModel::loadDetail() { loadDetail({}); }

void AppModel::edit(const QVariantMap& change, const QJSValue& saved) {
  const auto parsed = changeFrom(change);
  // A change that can't be parsed starts no job, and saved isn't called.
  if (!parsed) return;
  // The script value is copied because the job outlives this call. A view may pass no function,
  // hence the test before calling.
  edit(*parsed, [saved]() mutable {
    if (saved.isCallable()) saved.call();
  });
}

void AppModel::nameLibrarySpeaker(const QString& id, const QString& name, const QJSValue& done) {
  nameLibrarySpeaker(id.toStdString(), name.toStdString(), SettingsModel::viewCallback(done));
}

QString AppModel::openRecordingIDForViews() const {
  return QString::fromStdString(openRecordingID_.value_or(""));
}

QVariantMap AppModel::detailForViews() const {
  return detail_ ? DetailVariant::toVariant(*detail_) : QVariantMap();
}

QString AppModel::detailErrorForViews() const { return QString::fromStdString(detailError_.value_or("")); }

// Empty both when a summary is possible and when there is no snapshot yet.
QString AppModel::summaryUnavailableReasonForViews() const {
  return QString::fromStdString(summaryUnavailableReason().value_or(""));
}

} // namespace velmora
