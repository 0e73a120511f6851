#include "app/model/StatusModel.h"

#include "app/model/StatusVariant.h"
#include "app/values/QtValues.h"

namespace velmora {

StatusModel::StatusModel(CoreSession& session, QObject* parent)
    : QObject(parent), session_(session), warnings_(new WarningListModel(this)) {
  const std::pair<void (CoreSession::*)(), void (StatusModel::*)()> forwarded[] = {
      {&CoreSession::configChanged, &StatusModel::configChanged},
      {&CoreSession::snapshotChanged, &StatusModel::snapshotChanged},
      {&CoreSession::runningChanged, &StatusModel::runningChanged},
      {&CoreSession::progressChanged, &StatusModel::progressChanged},
      {&CoreSession::importProgressChanged, &StatusModel::importProgressChanged},
      {&CoreSession::nicknameChanged, &StatusModel::nicknameChanged},
      {&CoreSession::messageChanged, &StatusModel::messageChanged},
      {&CoreSession::liveBalanceChanged, &StatusModel::liveBalanceChanged},
      {&CoreSession::balanceRefreshingChanged, &StatusModel::balanceRefreshingChanged},
  };
  for (const auto& [from, to] : forwarded) connect(&session_, from, this, to);
  connect(&session_, &CoreSession::warningsChanged, this,
          [this] { warnings_->setRows(session_.warnings()); });
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::progressChanged, &CoreSession::importProgressChanged,
        &CoreSession::warningsChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged,
        &CoreSession::recorderActiveChanged})
    connect(&session_, changed, this, &StatusModel::updateDerived);
  warnings_->setRows(session_.warnings());
  updateDerived();
}

void StatusModel::updateDerived() {
  const auto previous = derived_;
  derived_.iconState = qtText(rawValue(session_.iconState()));
  derived_.isImporting = session_.isImporting();
  derived_.passProgress = progressValues(session_.passProgress());
  derived_.stopPending = session_.stopPending();
  if (derived_.iconState != previous.iconState) Q_EMIT iconStateChanged();
  if (derived_.isImporting != previous.isImporting) Q_EMIT isImportingChanged();
  if (derived_.passProgress != previous.passProgress) Q_EMIT passProgressChanged();
  if (derived_.stopPending != previous.stopPending) Q_EMIT stopPendingChanged();
}

QString StatusModel::configError() const { return qtOptionalText(session_.configError()); }

QVariant StatusModel::config() const {
  const auto& config = session_.config();
  return config ? QVariant(StatusVariant::toVariant(*config)) : QVariant();
}

QVariant StatusModel::snapshot() const {
  const auto& snapshot = session_.snapshot();
  return snapshot ? QVariant(StatusVariant::toVariant(*snapshot)) : QVariant();
}

QString StatusModel::running() const {
  const auto& running = session_.running();
  return running ? qtText(jobKindName(*running)) : QString();
}

QVariantMap StatusModel::progress() const {
  const auto& progress = session_.progress();
  return progressValues(progress ? std::optional(ProgressText::of(*progress)) : std::nullopt);
}

QVariantMap StatusModel::importProgress() const {
  const auto& progress = session_.importProgress();
  return progressValues(progress ? std::optional(ProgressText::of(*progress)) : std::nullopt);
}

QVariantMap StatusModel::progressValues(const std::optional<ProgressText>& text) {
  if (!text) return {};
  QVariantMap values{{"headline", qtText(text->headline)}, {"detail", qtOptionalText(text->detail)}};
  if (text->fraction) values.insert("fraction", *text->fraction);
  return values;
}

QString StatusModel::nickname() const { return qtOptionalText(session_.nickname()); }

QString StatusModel::message() const { return qtOptionalText(session_.message()); }

void StatusModel::setMessage(const QString& message) {
  session_.setMessage(message.isEmpty() ? std::nullopt : std::optional(message.toStdString()));
}

QVariantMap StatusModel::liveBalance() const {
  const auto& live = session_.liveBalance();
  if (!live) return {};
  QVariantMap values{{"hours", live->balance.hours},
                     {"remainingCredits", live->balance.remainingCredits},
                     {"creditsPerMinute", live->balance.creditsPerMinute},
                     {"checkedAt", qtDateTime(live->checkedAt)}};
  if (live->creditsUsed) values.insert("creditsUsed", QVariant::fromValue<qulonglong>(*live->creditsUsed));
  if (live->creditsLimit) values.insert("creditsLimit", QVariant::fromValue<qulonglong>(*live->creditsLimit));
  return values;
}

QString StatusModel::busyExplanation(const QString& action) const {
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
  if (const auto known = jobKindFromName(kind.toStdString())) cancelJob(*known);
}

void StatusModel::stopJob(JobKind kind) {
  session_.tellCoordinator([kind](SyncCoordinator& coordinator) { coordinator.requestStop(kind); });
}

void StatusModel::stopJob(const QString& kind) {
  if (const auto known = jobKindFromName(kind.toStdString())) stopJob(*known);
}

} // namespace velmora
