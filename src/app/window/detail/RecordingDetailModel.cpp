/*
 * Runs the detail view of one recording: it reads the detail through the session's offMain, shows
 * it, keeps the player on the right file and sends edits off as jobs. Reads go through loadDetail,
 * whose outcome detailRead turns into a shown detail, an error text or a closed view. A generation
 * counter, raised by each read and by closing, lets late outcomes be recognised and dropped.
 * Callers who want to know when a read is done wait in one shared list, which is emptied when the
 * current read ends or the detail closes.
 */
#include "app/window/detail/RecordingDetailModel.h"

#include "app/model/ObservedField.h"
#include "app/services/HostTimeZone.h"
#include "app/values/QtValues.h"
#include "core/foundation/Log.h"
#include "core/refine/RefinePlanner.h"
#include "core/status/Playback.h"
#include "core/status/RecordingStateLabel.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace velmora {
namespace {

constexpr std::string_view settingsCannotBeRead = "The settings cannot be read";

// Every kind but a missing transcript is told to the user as an unreadable one.
std::string_view shownError(RecordingDetailError::Kind kind) {
  return kind == RecordingDetailError::Kind::noTranscript ? "The recording has no transcript"
                                                          : "The transcript cannot be read";
}

// The keys present decide the kind of change, and the order of the tests counts: "title" wins over
// "speakerID", and a map with neither must be a turn's text with its range. {lower: 4, upper: 7,
// text: "Hi"} gives such a change; upper 3 with lower 4 gives none.
std::optional<RecordingChange> changeFrom(const QVariantMap& change) {
  const auto text = [&](const char* key) { return change.value(key).toString().toStdString(); };
  if (change.contains("title")) return RecordingChange::title(text("title"));
  if (change.contains("speakerID")) return RecordingChange::speakerName(text("speakerID"), text("name"));
  // toLongLong clears these flags for a missing or non-numeric value, so an absent bound is not
  // taken for 0.
  bool lowerOK = false;
  bool upperOK = false;
  const auto lower = change.value("lower").toLongLong(&lowerOK);
  const auto upper = change.value("upper").toLongLong(&upperOK);
  if (!lowerOK || !upperOK || lower < 0 || upper < lower) return std::nullopt;
  return RecordingChange::turnText({std::size_t(lower), std::size_t(upper)}, text("text"));
}

} // namespace

RecordingDetailModel::RecordingDetailModel(CoreSession& session, Links links, QObject* parent)
    : QObject(parent), session_(session), links_(std::move(links)), turns_(new TurnListModel(this)),
      recording_(new OpenRecording(this)) {
  // Reloads asked for by signal have no caller waiting, hence the empty function.
  connect(this, &RecordingDetailModel::detailReloadDue, this, [this] { loadDetail({}); });
  connectSession();
}

void RecordingDetailModel::connectSession() {
  session_.addFollowUp([this](const JobReport&, std::function<void()> next) {
    if (openRecordingID_) Q_EMIT detailReloadDue();
    // Called whether or not a recording is open, and without waiting for the reload, so the
    // follow-ups behind this one are not held up.
    next();
  });
  connect(&session_, &CoreSession::recordingFinishedByPass, this, [this](const QString& id) {
    // With no recording open the optional is empty and equals no ID, so nothing is reloaded.
    if (openRecordingID_ == id.toStdString()) Q_EMIT detailReloadDue();
  });
  // Whether a summary can be asked for follows the job, the settings and the status.
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged})
    connect(&session_, changed, this, &RecordingDetailModel::summaryAvailabilityChanged);
  // The reason an action is blocked comes from the session, so its changes are passed on as this
  // model's own signal.
  for (const auto changed : {&CoreSession::runningChanged, &CoreSession::progressChanged})
    connect(&session_, changed, this, &RecordingDetailModel::busyChanged);
  connect(&session_, &CoreSession::configChanged, this, &RecordingDetailModel::configChanged);
  // The state label draws on both the session's progress and the open recording, so either one
  // changing must announce it.
  connect(&session_, &CoreSession::progressChanged, this, &RecordingDetailModel::stateLabelChanged);
  connect(this, &RecordingDetailModel::openRecordingIDChanged, this,
          &RecordingDetailModel::stateLabelChanged);
}

void RecordingDetailModel::setOpenRecordingID(std::optional<std::string> id) {
  if (assignChanged(openRecordingID_, std::move(id))) Q_EMIT openRecordingIDChanged();
}

void RecordingDetailModel::openRecording(const std::string& id) {
  // The player stops first, and the old detail and error are cleared, so nothing of the previous
  // recording stays on view while the new one is read.
  session_.services().player().stop();
  setOpenRecordingID(id);
  setDetail(std::nullopt);
  setDetailError(std::nullopt);
  // Queued, so the read starts after this call has returned to the event loop. If two recordings
  // are opened in quick succession, both queued reads take the second ID, and the generation drops
  // the first outcome.
  QMetaObject::invokeMethod(
      this, [this] { loadDetail({}); }, Qt::QueuedConnection);
}

void RecordingDetailModel::loadDetail(std::function<void()> then) {
  // Added before the check below, so that a caller is also answered when there is nothing to read.
  if (then) detailWaits_.push_back(std::move(then));
  if (!session_.config() || !openRecordingID_) return detailWaitsEnded();
  // If read 6 starts while read 5 is under way, the outcome of 5 is dropped, and the callers of
  // both run once 6 has been shown.
  const auto generation = ++detailGeneration_;
  const auto id = *openRecordingID_;
  using Outcome = std::variant<LocalRecordingDetail, RecordingDetailError>;
  // The work gets copies of the configuration and the ID, so it reads nothing from this model
  // while it runs.
  session_.offMain(
      [config = *session_.config(), id]() -> Outcome {
        try {
          return LocalRecordingDetail::load(config, id, hostTimeZone());
        } catch (const RecordingDetailError& error) {
          return error;
        } catch (const std::exception&) {
          // Other exceptions are turned into an outcome too; otherwise the callers in the list
          // would get no answer from this read.
          return RecordingDetailError(RecordingDetailError::Kind::unreadable);
        }
      },
      [self = QPointer(this), generation, id](Outcome outcome) {
        // Another read started, or another recording was opened or the detail
        // closed: the callers wait for the detail that read shows.
        if (!self || generation != self->detailGeneration_ || self->openRecordingID_ != id) return;
        // Shown before the callers run, so they find the new state in place. If this closes the
        // detail, closeDetail has already run the callers and the next call finds an empty list.
        self->detailRead(id, outcome);
        self->detailWaitsEnded();
      });
}

void RecordingDetailModel::detailWaitsEnded() {
  // The list is emptied before the first call, so a callback that starts another read adds to a
  // fresh list and not to the one being walked.
  for (auto& then : std::exchange(detailWaits_, {})) then();
}

// A detail clears the error and is shown before the player follows its file. An error either
// closes the view or replaces the detail with a text, and playback stops in both cases.
void RecordingDetailModel::detailRead(
    const std::string& id, const std::variant<LocalRecordingDetail, RecordingDetailError>& outcome) {
  if (const auto* detail = std::get_if<LocalRecordingDetail>(&outcome)) {
    setDetailError(std::nullopt);
    setDetail(*detail);
    follow(detail->media().url);
    return;
  }
  const auto& error = std::get<RecordingDetailError>(outcome);
  // The recording stays open in the other cases, so a later reload can still bring its detail
  // back.
  if (error.closesTheDetail()) {
    Log::app().info("{}: no longer in the archive; detail closed", pub(id));
    return closeDetail();
  }
  Log::app().error("{}: detail not shown ({})", pub(id), pub(error.description()));
  setDetail(std::nullopt);
  setDetailError(std::string(shownError(error.kind())));
  session_.services().player().stop();
}

void RecordingDetailModel::closeDetail() {
  session_.services().player().stop();
  // Makes a read still under way stale. The ID check alone would not do: were the same recording
  // opened again, the old outcome would match it.
  ++detailGeneration_;
  setOpenRecordingID(std::nullopt);
  setDetail(std::nullopt);
  setDetailError(std::nullopt);
  // The stale read will not answer its callers, so they are released here.
  detailWaitsEnded();
}

// The same file keeps playing where it is; another one starts where the
// player stood; nothing to play stops it.
void RecordingDetailModel::follow(const std::optional<std::filesystem::path>& media) {
  auto& player = session_.services().player();
  std::optional<std::filesystem::path> loaded;
  // An empty player address leaves this unset, which tells Playback::follow that nothing is
  // loaded.
  if (!player.url().isEmpty()) loaded = player.url().toLocalFile().toStdString();
  const auto next = Playback::follow(media, loaded, player.time(), player.isPlaying());
  switch (next.kind) {
  case Playback::Follow::Kind::load:
    // The position and the play flag come from the decision, so the new file carries on as
    // Playback::follow decided.
    player.load(QUrl::fromLocalFile(QString::fromStdString(next.url.string())), next.at, next.play);
    break;
  case Playback::Follow::Kind::keep:
    break;
  case Playback::Follow::Kind::stop:
    player.stop();
    break;
  }
}

void RecordingDetailModel::edit(const RecordingChange& change, std::function<void()> saved) {
  // While a job runs the edit is dropped, and `saved` is not called. It is not called either when
  // the job reports a problem.
  if (!openRecordingID_ || session_.running()) return;
  session_.runUserJob([id = *openRecordingID_, change](
                          SyncCoordinator& coordinator) { return coordinator.editRecording(id, change); },
                      [self = QPointer(this), saved = std::move(saved)](const JobReport& report) {
                        // The field that asked closes on the detail as saved: before it
                        // is read again, the detail would show the old text meanwhile.
                        if (self && !report.problem && saved) self->loadDetail(saved);
                      });
}

// Empty means that no reason is known, not that a summary can be asked for: without a snapshot
// there is nothing to judge by, and canAskForSummary refuses that case itself.
std::optional<std::string> RecordingDetailModel::summaryUnavailableReason() const {
  if (!session_.config()) return std::string(settingsCannotBeRead);
  if (!session_.snapshot()) return std::nullopt;
  const auto reason = RefinePlanner::summaryUnavailable(session_.config()->processing(),
                                                        session_.snapshot()->readyProviders(),
                                                        session_.snapshot()->processingPaused);
  if (!reason) return std::nullopt;
  return reason->description();
}

bool RecordingDetailModel::canAskForSummary() const {
  return session_.snapshot() && !summaryUnavailableReason() && !session_.running();
}

void RecordingDetailModel::regenerateSummary() {
  // Checked again here, since the session may have changed after the view last read whether it can
  // ask.
  if (!openRecordingID_ || !canAskForSummary()) return;
  session_.runUserJob(
      [id = *openRecordingID_](SyncCoordinator& coordinator) { return coordinator.regenerateSummary(id); },
      {});
}

void RecordingDetailModel::nameLibrarySpeaker(const std::string& id, const std::string& name, SaveDone done) {
  if (!session_.config()) {
    // Without a configuration nothing is written, and the caller gets the session's own error, or
    // the general text when it has none.
    if (done) done(session_.configError().value_or(std::string(settingsCannotBeRead)));
    return;
  }
  links_.writeSettings(
      [id, name](const Settings& stored) {
        // Starts from the stored settings handed in, not from the session's copy, so only this
        // speaker's name differs in what is returned.
        auto next = stored;
        next.transcription.setSpeakerName(name, id);
        return next;
      },
      [self = QPointer(this), done = std::move(done)](const std::optional<std::string>& error) {
        if (!self) return;
        // The detail shows the names as they are now, whether or not the save worked.
        self->loadDetail([done, error] {
          if (done) done(error);
        });
      });
}

// The turn list and the recording object are brought up to date before the signal, so its handlers
// do not meet a mix of old and new.
void RecordingDetailModel::setDetail(std::optional<LocalRecordingDetail> detail) {
  if (!assignChanged(detail_, std::move(detail))) return;
  // The list gets a pointer to the member, not to the argument, which has been moved from; null
  // stands for no detail.
  turns_->show(detail_ ? &*detail_ : nullptr);
  // When the detail is cleared, this object keeps the last recording it showed; detailChanged is
  // what tells the views of the clearing.
  if (detail_) recording_->show(*detail_);
  Q_EMIT detailChanged();
}

void RecordingDetailModel::setDetailError(std::optional<std::string> error) {
  if (assignChanged(detailError_, std::move(error))) Q_EMIT detailErrorChanged();
}

QString RecordingDetailModel::busy(DetailText::Action action) const {
  return qtOptionalText(session_.busyExplanation(action));
}

bool RecordingDetailModel::renameFolders() const {
  // Counts as off while there is no configuration.
  return session_.config() && session_.config()->settings.processing.renameFolders;
}

QString RecordingDetailModel::summaryProvider() const {
  // Empty without a configuration or a summary model, the form
  // DetailFormat::regenerateConfirmation takes for no provider.
  if (!session_.config() || !session_.config()->settings.processing.summaryModel) return {};
  return qtText(rawValue(session_.config()->settings.processing.summaryModel->provider));
}

RecordingStateLabelValue RecordingDetailModel::stateLabel() const {
  // findRow is optional; without it, or when it finds no row, the label is a default one.
  if (!openRecordingID_ || !links_.findRow) return {};
  const auto listed = links_.findRow(*openRecordingID_);
  if (!listed) return {};
  // A row with no load time is judged against the session clock's present time.
  const RecordingStateLabel label(listed->row, session_.progress(),
                                  listed->loadedAt.value_or(session_.clock().now()), hostTimeZone());
  return RecordingStateLabelValue::of(label);
}

// For the views.

void RecordingDetailModel::openRecording(const QString& id) { openRecording(id.toStdString()); }

void RecordingDetailModel::edit(const QVariantMap& change, const QJSValue& saved) {
  const auto parsed = changeFrom(change);
  // A map that describes no change is dropped, and the callback is not called.
  if (!parsed) return;
  edit(*parsed, [saved]() mutable {
    // The views may leave the callback out; anything that cannot be called is passed over.
    if (saved.isCallable()) saved.call();
  });
}

void RecordingDetailModel::nameLibrarySpeaker(const QString& id, const QString& name, const QJSValue& done) {
  nameLibrarySpeaker(id.toStdString(), name.toStdString(),
                     [done](const std::optional<std::string>& error) mutable {
                       // Scripts get one text argument, which is empty when the save worked.
                       if (done.isCallable()) done.call({QString::fromStdString(error.value_or(""))});
                     });
}

// No open recording reads as an empty text.
QString RecordingDetailModel::openRecordingIDText() const { return qtText(openRecordingID_.value_or("")); }

QString RecordingDetailModel::detailErrorText() const { return qtOptionalText(detailError_); }

QString RecordingDetailModel::summaryUnavailableReasonText() const {
  return qtOptionalText(summaryUnavailableReason());
}

} // namespace velmora
