/*
 * Mirrors a CoreSession into properties that QML can bind to. Signals of the session reach the
 * model in three ways: some are forwarded as they are, some rebuild a child view object, and a
 * group of them leads to a recomputation of the values in derived_. Getters then read the session,
 * the stored views or derived_. Requests from the views go the other way, as jobs or messages for
 * the session's SyncCoordinator, and their effects come back through the same signals.
 */
#include "app/model/StatusModel.h"

#include "app/model/ViewSlot.h"
#include "app/values/QtValues.h"

namespace velmora {

StatusModel::StatusModel(CoreSession& session, QObject* parent)
    : QObject(parent), session_(session), warnings_(new WarningListModel(this)) {
  // A target is either an update method, which rebuilds a view before it signals, or a signal of
  // this model. Forwarding is enough for running, nickname, message and balanceRefreshing, because
  // their getters read the session at each call.
  const std::pair<void (CoreSession::*)(), void (StatusModel::*)()> followed[] = {
      {&CoreSession::configChanged, &StatusModel::updateConfig},
      {&CoreSession::snapshotChanged, &StatusModel::updateSnapshot},
      {&CoreSession::runningChanged, &StatusModel::runningChanged},
      {&CoreSession::progressChanged, &StatusModel::updateProgress},
      {&CoreSession::importProgressChanged, &StatusModel::updateImportProgress},
      {&CoreSession::nicknameChanged, &StatusModel::nicknameChanged},
      {&CoreSession::messageChanged, &StatusModel::messageChanged},
      {&CoreSession::liveBalanceChanged, &StatusModel::updateLiveBalance},
      {&CoreSession::balanceRefreshingChanged, &StatusModel::balanceRefreshingChanged},
  };
  for (const auto& [from, to] : followed) connect(&session_, from, this, to);
  connect(&session_, &CoreSession::warningsChanged, this,
          [this] { warnings_->setRows(session_.warnings()); });
  // Qt calls slots in the order of connection, so for configChanged the new ConfigView is in place
  // before updateDerived runs. A session signal missing from this list leaves the derived values
  // as they were.
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::progressChanged, &CoreSession::importProgressChanged,
        &CoreSession::warningsChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged,
        &CoreSession::recorderActiveChanged})
    connect(&session_, changed, this, &StatusModel::updateDerived);
  // The connections report only later changes, so the present state is fetched once here.
  warnings_->setRows(session_.warnings());
  updateConfig();
  updateSnapshot();
  updateProgress();
  updateImportProgress();
  updateLiveBalance();
  updateDerived();
}

namespace {

// Turns the job's progress into the ProgressText a ProgressView is made from; no progress stays no
// value, and viewOf then gives null.
std::optional<ProgressText> progressText(const std::optional<JobProgress>& progress) {
  return progress ? std::optional(ProgressText::of(*progress)) : std::nullopt;
}

} // namespace

void StatusModel::updateConfig() {
  // The pointer is replaced before the signal, so bindings that read again get the new view. The
  // old one is deleted later, from the event loop, and can still be read until then.
  replaceView(config_, viewOf<ConfigView>(session_.config(), this));
  Q_EMIT configChanged();
}

void StatusModel::updateSnapshot() {
  replaceView(snapshot_, viewOf<SnapshotView>(session_.snapshot(), this));
  Q_EMIT snapshotChanged();
}

void StatusModel::updateProgress() {
  replaceView(progress_, viewOf<ProgressView>(progressText(session_.progress()), this));
  Q_EMIT progressChanged();
}

void StatusModel::updateImportProgress() {
  replaceView(importProgress_, viewOf<ProgressView>(progressText(session_.importProgress()), this));
  Q_EMIT importProgressChanged();
}

void StatusModel::updateLiveBalance() {
  replaceView(liveBalance_, viewOf<LiveBalanceView>(session_.liveBalance(), this));
  Q_EMIT liveBalanceChanged();
}

void StatusModel::updateDerived() {
  // The old values are kept for comparison, and the whole of derived_ is filled before the first
  // signal, so a handler that reads isImporting during iconStateChanged gets the new value.
  const auto previous = derived_;
  derived_.iconState = qtText(rawValue(session_.iconState()));
  derived_.isImporting = session_.isImporting();
  derived_.passProgress = session_.passProgress();
  derived_.stopPending = session_.stopPending();
  derived_.deleteBusy = qtOptionalText(session_.busyExplanation(DetailText::Action::delete_));
  if (derived_.iconState != previous.iconState) Q_EMIT iconStateChanged();
  if (derived_.isImporting != previous.isImporting) Q_EMIT isImportingChanged();
  if (derived_.passProgress != previous.passProgress) {
    // The view is made again only when its text changed; otherwise the views keep the same object
    // through the many signals that lead here.
    replaceView(passProgress_, viewOf<ProgressView>(derived_.passProgress, this));
    Q_EMIT passProgressChanged();
  }
  if (derived_.stopPending != previous.stopPending) Q_EMIT stopPendingChanged();
  if (derived_.deleteBusy != previous.deleteBusy) Q_EMIT deleteBusyChanged();
}

QString StatusModel::configError() const { return qtOptionalText(session_.configError()); }

QString StatusModel::running() const {
  const auto& running = session_.running();
  return running ? qtText(jobKindName(*running)) : QString();
}

QString StatusModel::nickname() const { return qtOptionalText(session_.nickname()); }

QString StatusModel::message() const { return qtOptionalText(session_.message()); }

void StatusModel::setMessage(const QString& message) {
  // Nothing is signalled here: messageChanged comes from the session. Empty text becomes no value,
  // which message() reads back as empty text.
  session_.setMessage(message.isEmpty() ? std::nullopt : std::optional(message.toStdString()));
}

QString StatusModel::busyExplanation(const QString& action) const {
  // Names must match exactly. An unknown one leaves this empty and gives the same empty text as an
  // action that need not wait.
  std::optional<DetailText::Action> known;
  if (action == QLatin1String("save")) known = DetailText::Action::save;
  if (action == QLatin1String("regenerate")) known = DetailText::Action::regenerate;
  if (action == QLatin1String("delete")) known = DetailText::Action::delete_;
  return known ? qtOptionalText(session_.busyExplanation(*known)) : QString();
}

void StatusModel::syncNow() {
  session_.runUserJob(
      [](SyncCoordinator& coordinator) { return coordinator.sync(SyncScope::changed, JobOrigin::user); });
}

void StatusModel::fullCheck() {
  session_.runUserJob(
      [](SyncCoordinator& coordinator) { return coordinator.sync(SyncScope::full, JobOrigin::user); });
}

void StatusModel::retryFailed() {
  session_.runUserJob([](SyncCoordinator& coordinator) { return coordinator.retryFailed(JobOrigin::user); });
}

void StatusModel::logIn() {
  // A login is done to bring recordings in: the sync starts at once, not
  // at the next schedule, and replaces the last run the old session stopped.
  session_.runUserJob([](SyncCoordinator& coordinator) { return coordinator.login(); },
                      [this](const JobReport& report) {
                        // A login that reports a problem ends here, without a sync.
                        if (!report.problem) syncNow();
                      });
}

void StatusModel::logOut() {
  session_.runUserJob([](SyncCoordinator& coordinator) { return coordinator.logout(); });
}

void StatusModel::cancelJob(JobKind kind) {
  session_.tellCoordinator([kind](SyncCoordinator& coordinator) { coordinator.cancel(kind); });
}

void StatusModel::cancelJob(const QString& kind) {
  // Calls the JobKind overload, not itself. A name that jobKindFromName does not know is ignored.
  if (const auto known = jobKindFromName(kind.toStdString())) cancelJob(*known);
}

void StatusModel::stopJob(JobKind kind) {
  session_.tellCoordinator([kind](SyncCoordinator& coordinator) { coordinator.requestStop(kind); });
}

void StatusModel::stopJob(const QString& kind) {
  if (const auto known = jobKindFromName(kind.toStdString())) stopJob(*known);
}

} // namespace velmora
