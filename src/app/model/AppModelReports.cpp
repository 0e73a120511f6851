// The follow-up of job reports and the refresh of the status.
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"

#include "app/model/QtValues.h"
#include "app/model/StatusFacts.h"
#include "app/services/HostTimeZone.h"
#include "core/status/RetranscribeNote.h"
#include "core/status/Warnings.h"

namespace velmora {
namespace {

// Jobs after which the list changed whether or not it is on screen.
bool changesTheList(JobKind kind) {
  return kind == JobKind::retranscribe || kind == JobKind::deleteRecordings || kind == JobKind::unqueue;
}

} // namespace

void AppModel::finished(const JobReport& report, std::function<void()> then) {
  // A job the user cancelled leaves no message.
  if (report.problem && report.problem->kind() != JobProblem::Kind::cancelled)
    setMessage(report.problem->description());
  if (!report.problem && report.kind == JobKind::login) setNickname(report.nickname);
  if (!report.problem && report.kind == JobKind::logout) setNickname(std::nullopt);
  // Only background jobs tell the user through notifications.
  if (report.origin == JobOrigin::background)
    for (const auto& kind : report.notifications) services_->notifications().deliver(kind);
  refresh(
      [this, report, then = std::move(then)]() mutable { followUpAfterRefresh(report, std::move(then)); });
}

void AppModel::followUpAfterRefresh(const JobReport& report, std::function<void()> then) {
  auto rest = [this, report, then = std::move(then)] {
    if (report.kind == JobKind::retranscribe) setRetranscribeNote(retranscribeNoteAfter(report));
    if (openRecordingID_) Q_EMIT detailReloadDue();
    Q_EMIT reportFollowedUp(report);
    if (then) then();
  };
  if (changesTheList(report.kind) || recordingsVisible_) return loadRecordings(false, std::move(rest));
  rest();
}

std::optional<std::string> AppModel::retranscribeNoteAfter(const JobReport& report) const {
  if (report.problem) {
    switch (report.problem->kind()) {
    case JobProblem::Kind::cancelled:
      return std::string(RetranscribeNote::cancelled);
    // The job never started.
    case JobProblem::Kind::busy:
    case JobProblem::Kind::locked:
      return std::nullopt;
    default:
      break;
    }
  }
  return note(retranscribeIDs_, recordings());
}

void AppModel::refresh(std::function<void()> then) {
  if (!coordinator_) {
    if (then) then();
    return;
  }
  // Until the launch's first refresh, which follows its recovery, a status
  // would show recordings the recovery is still finishing: that refresh
  // answers every one asked before it.
  if (refreshesBeforeStart_) {
    refreshesBeforeStart_->push_back(std::move(then));
    return;
  }
  services_->refreshNotificationPermission([this, then = std::move(then)]() mutable {
    services_->refreshLoginItemStatus();
    recorder_->refreshPermissions();
    offMain([coordinator = coordinator_.get(),
             facts = appFacts()] { return coordinator->snapshotWithConfig(facts); },
            [this, then = std::move(then)](std::pair<Snapshot, Config> status) {
              takeStatus(std::move(status.first), std::move(status.second));
              if (then) then();
            });
  });
}

AppFacts AppModel::appFacts() const {
  return AppFacts{notificationsAllowed(services_->notificationPermission()),
                  loginItemState(services_->loginItemStatus()), liveBalance_, recorder_->permissions()};
}

// The configuration and the snapshot are stored together, so that no view
// sees one without the other.
void AppModel::takeStatus(Snapshot snapshot, Config config) {
  auto fresh = velmora::warnings(snapshot, config.settings, snapshot.takenAt, hostTimeZone());
  setConfig(std::move(config));
  setSnapshot(std::move(snapshot));
  setWarnings(std::move(fresh));
  forgetProvidersNotReady(*snapshot_);
  scanRelease_.start(scanReleaseDelay_);
}

void AppModel::setConfig(std::optional<Config> config) {
  if (assignChanged(config_, std::move(config))) Q_EMIT configChanged();
}

void AppModel::setSnapshot(std::optional<Snapshot> snapshot) {
  if (assignChanged(snapshot_, std::move(snapshot))) Q_EMIT snapshotChanged();
}

void AppModel::setWarnings(std::vector<Warning> warnings) {
  if (!assignChanged(warnings_, std::move(warnings))) return;
  warningList_->setRows(warnings_);
  Q_EMIT warningsChanged();
}

void AppModel::setRetranscribeNote(std::optional<std::string> note) {
  if (assignChanged(retranscribeNote_, std::move(note))) Q_EMIT retranscribeNoteChanged();
}

// Views.

void AppModel::connectDerived() {
  for (const auto changed :
       {&AppModel::runningChanged, &AppModel::progressChanged, &AppModel::importProgressChanged,
        &AppModel::warningsChanged, &AppModel::recorderActiveChanged, &AppModel::configChanged,
        &AppModel::snapshotChanged})
    connect(this, changed, this, &AppModel::updateDerived);
  updateDerived();
}

void AppModel::updateDerived() {
  const auto previous = derived_;
  derived_.iconState = qtText(rawValue(iconState()));
  derived_.isImporting = isImporting();
  derived_.passProgress = progressValues(passProgress());
  derived_.stopPending = stopPending();
  derived_.retranscribeUnavailableReason = qtOptionalText(retranscribeUnavailableReason());
  derived_.menuSummary =
      menuSummaryValues(MenuSummary::of(snapshot_, warnings_, running_, progress_, importProgress_));
  if (derived_.iconState != previous.iconState) Q_EMIT iconStateChanged();
  if (derived_.isImporting != previous.isImporting) Q_EMIT isImportingChanged();
  if (derived_.passProgress != previous.passProgress) Q_EMIT passProgressChanged();
  if (derived_.stopPending != previous.stopPending) Q_EMIT stopPendingChanged();
  if (derived_.retranscribeUnavailableReason != previous.retranscribeUnavailableReason)
    Q_EMIT retranscribeUnavailableReasonChanged();
  if (derived_.menuSummary != previous.menuSummary) Q_EMIT menuSummaryChanged();
}

QString AppModel::runningName() const { return running_ ? qtText(jobKindName(*running_)) : QString(); }

QVariantMap AppModel::progressText() const {
  return progressValues(progress_ ? std::optional(ProgressText::of(*progress_)) : std::nullopt);
}

QVariantMap AppModel::importProgressText() const {
  return progressValues(importProgress_ ? std::optional(ProgressText::of(*importProgress_)) : std::nullopt);
}

QVariantMap AppModel::progressValues(const std::optional<ProgressText>& text) {
  if (!text) return {};
  QVariantMap values{{"headline", qtText(text->headline)}, {"detail", qtOptionalText(text->detail)}};
  if (text->fraction) values.insert("fraction", *text->fraction);
  return values;
}

QString AppModel::nicknameText() const { return qtOptionalText(nickname_); }

QString AppModel::messageText() const { return qtOptionalText(message_); }

void AppModel::setMessageText(const QString& message) {
  setMessage(message.isEmpty() ? std::nullopt : std::optional(message.toStdString()));
}

QString AppModel::retranscribeNoteText() const { return qtOptionalText(retranscribeNote_); }

} // namespace velmora
