#include "app/model/CoreSession.h"

#include "app/model/ObservedField.h"
#include "app/model/StatusFacts.h"
#include "app/services/HostTimeZone.h"
#include "core/status/Warnings.h"

#include <utility>

namespace velmora {
namespace {

// Enough for the stream-free calls that may wait at once: a job, an update
// check, the recovery and the queries beside them.
constexpr int workerThreads = 8;

// Who is told through notifications: the user of a job run in the
// background, and of a recording on this machine, whose notice tells of an
// end the user did not choose. The user of any other job is watching it.
bool postsNotifications(const JobReport& report) {
  return report.origin == JobOrigin::background || report.kind == JobKind::finishRecording;
}

} // namespace

CoreSession::CoreSession(Core core, std::unique_ptr<AppRecorder> recorder, AppServices& services,
                         Timing timing, QObject* parent)
    : QObject(parent), services_(services), coordinator_(std::move(core.coordinator)),
      updates_(std::move(core.updates)), recorder_(std::move(recorder)), clock_(std::move(timing.clock)),
      configError_(std::move(core.configError)), config_(std::move(core.config)),
      scanReleaseDelay_(timing.scanReleaseDelay), hop_(*this, workerThreads) {
  progressRefresh_.setSingleShot(true);
  progressRefresh_.setInterval(timing.progressRefreshDelay);
  connect(&progressRefresh_, &QTimer::timeout, this, [this] { refresh(); });
  scanRelease_.setSingleShot(true);
  connect(&scanRelease_, &QTimer::timeout, this, [this] { releaseUnusedScan(scanReleaseDelay_); });
  recorder_->setOnActiveChanged([this] { Q_EMIT recorderActiveChanged(); });
  // The streams keep what comes before; subscribing here still puts the
  // session in step before any scheduled job can start.
  subscribeToCoordinator();
}

CoreSession::~CoreSession() = default;

void CoreSession::subscribeToCoordinator() {
  if (!coordinator_) return;
  // Each element hops to the main thread; the streams keep their order.
  const auto onMain = [this](auto apply) {
    QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
  };
  runningJobs_ = coordinator_->runningJobs().subscribe(
      [this, onMain](const std::optional<JobKind>& kind) { onMain([this, kind] { setRunning(kind); }); });
  progressUpdates_ = coordinator_->progressUpdates().subscribe(
      [this, onMain](const std::optional<JobProgress>& p) { onMain([this, p] { takeProgress(p); }); });
  importUpdates_ = coordinator_->importUpdates().subscribe(
      [this, onMain](const std::optional<JobProgress>& p) { onMain([this, p] { setImportProgress(p); }); });
  followUpReports_ = coordinator_->followUpReports().subscribe(
      [this, onMain](const JobReport& report) { onMain([this, report] { finished(report); }); });
}

void CoreSession::setMessage(std::optional<std::string> message) {
  if (assignChanged(message_, std::move(message))) Q_EMIT messageChanged();
}

void CoreSession::setConfig(Config config) {
  if (assignChanged(config_, std::optional(std::move(config)))) Q_EMIT configChanged();
}

void CoreSession::setNickname(std::optional<std::string> nickname) {
  if (assignChanged(nickname_, std::move(nickname))) Q_EMIT nicknameChanged();
}

void CoreSession::setRunning(std::optional<JobKind> kind) {
  if (assignChanged(running_, kind)) Q_EMIT runningChanged();
}

void CoreSession::setImportProgress(std::optional<JobProgress> progress) {
  if (assignChanged(importProgress_, std::move(progress))) Q_EMIT importProgressChanged();
}

void CoreSession::setLiveBalance(std::optional<LiveBalance> balance) {
  if (assignChanged(liveBalance_, std::move(balance))) Q_EMIT liveBalanceChanged();
}

void CoreSession::setBalanceRefreshing(bool refreshing) {
  if (assignChanged(balanceRefreshing_, refreshing)) Q_EMIT balanceRefreshingChanged();
}

IconState CoreSession::iconState() const {
  if (recorder_->isActive()) return IconState::recording;
  if (running_ || isImporting()) return IconState::busy;
  if (needsAttention(warnings_)) return IconState::needsAttention;
  return IconState::idle;
}

std::optional<ProgressText> CoreSession::passProgress() const {
  if (!running_ || !passJobs.contains(*running_)) return std::nullopt;
  if (progress_ && progress_->kind == *running_) return ProgressText::of(*progress_);
  // The job started but has reported nothing yet.
  return ProgressText::of(JobProgress(*running_));
}

bool CoreSession::stopPending() const {
  return running_ && progress_ && progress_->kind == *running_ && progress_->stopping;
}

std::optional<std::string> CoreSession::busyExplanation(DetailText::Action action) const {
  if (!running_) return std::nullopt;
  return DetailText::busy(*running_, progress_, action);
}

void CoreSession::takeProgress(std::optional<JobProgress> progress) {
  const auto old = progress_;
  if (assignChanged(progress_, std::move(progress))) Q_EMIT progressChanged();
  if (const auto finished = JobProgress::finishedRecording(old, progress_))
    Q_EMIT recordingFinishedByPass(QString::fromStdString(*finished));
  const auto& step = progress_ ? progress_->step : std::nullopt;
  // Between recordings of a pass that has finished at least one.
  if (!step || step->recordingID || step->done < 1) return;
  Q_EMIT passStepped(*step);
  if (!progressRefresh_.isActive()) progressRefresh_.start();
}

void CoreSession::refresh(std::function<void()> then) {
  if (!coordinator_) {
    if (then) then();
    return;
  }
  // Until the launch's first refresh, which follows its recovery, a status
  // would show recordings the recovery is still finishing.
  if (refreshesBeforeLaunch_) {
    refreshesBeforeLaunch_->push_back(std::move(then));
    return;
  }
  // A check of the archive begun after this moment serves the snapshot:
  // the list asked for beside it (a click on Recordings) shares it. Not
  // while a job may change the archive: the snapshot, waiting for the job,
  // is of the archive as the job left it.
  const auto askedAt =
      running_ || isImporting() ? std::nullopt : std::optional(std::chrono::steady_clock::now());
  services_.refreshNotificationPermission([this, askedAt, then = std::move(then)]() mutable {
    services_.refreshLoginItemStatus();
    recorder_->refreshPermissions();
    offMain([coordinator = coordinator_.get(), facts = appFacts(),
             askedAt] { return coordinator->snapshotWithConfig(facts, askedAt); },
            [this, then = std::move(then)](std::pair<Snapshot, Config> status) {
              takeStatus(std::move(status.first), std::move(status.second));
              if (then) then();
            });
  });
}

void CoreSession::refreshAtLaunch(std::function<void()> then) {
  auto asked =
      std::exchange(refreshesBeforeLaunch_, std::nullopt).value_or(std::vector<std::function<void()>>{});
  refresh([asked = std::move(asked), then = std::move(then)] {
    for (const auto& waiting : asked)
      if (waiting) waiting();
    then();
  });
}

AppFacts CoreSession::appFacts() const {
  return AppFacts{notificationsAllowed(services_.notificationPermission()),
                  loginItemState(services_.loginItemStatus()), liveBalance_, recorder_->permissions()};
}

void CoreSession::takeStatus(Snapshot snapshot, Config config) {
  auto fresh = velmora::warnings(snapshot, config.settings, snapshot.takenAt, hostTimeZone());
  setConfig(std::move(config));
  if (assignChanged(snapshot_, std::optional(std::move(snapshot)))) Q_EMIT snapshotChanged();
  if (assignChanged(warnings_, std::move(fresh))) Q_EMIT warningsChanged();
  Q_EMIT statusTaken();
  holdScan();
}

void CoreSession::refreshBalance(std::function<void()> then) {
  if (!coordinator_ || balanceRefreshing_) {
    if (then) then();
    return;
  }
  setBalanceRefreshing(true);
  offMain([coordinator = coordinator_.get()] { return coordinator->liveBalance(); },
          [this, then = std::move(then)](std::optional<LiveBalance> balance) mutable {
            // No key, or a read that failed, leaves no balance.
            setLiveBalance(std::move(balance));
            refresh([this, then = std::move(then)] {
              setBalanceRefreshing(false);
              if (then) then();
            });
          });
}

void CoreSession::runUserJob(std::function<JobReport(SyncCoordinator&)> job,
                             std::function<void(const JobReport&)> after) {
  if (!coordinator_) return;
  setMessage(std::nullopt);
  offMain([coordinator = coordinator_.get(), job = std::move(job)] { return job(*coordinator); },
          [this, after = std::move(after)](JobReport report) {
            if (after) after(report);
            finished(report);
          });
}

// On a lane of their own: the workers may all be waiting for long calls
// (a job, a login, a model list from a server that does not answer), and
// a cancel or a stop must not wait behind them.
void CoreSession::tellCoordinator(std::function<void(SyncCoordinator&)> call) {
  if (!coordinator_) return;
  hop_.shortCall([coordinator = coordinator_.get(), call = std::move(call)] { call(*coordinator); });
}

void CoreSession::finished(const JobReport& report, std::function<void()> then) {
  // A job the user cancelled leaves no message.
  if (report.problem && report.problem->kind() != JobProblem::Kind::cancelled)
    setMessage(report.problem->description());
  if (!report.problem && report.kind == JobKind::login) setNickname(report.nickname);
  if (!report.problem && report.kind == JobKind::logout) setNickname(std::nullopt);
  if (postsNotifications(report))
    for (const auto& kind : report.notifications) services_.notifications().deliver(kind);
  refresh([this, report, then = std::move(then)]() mutable {
    followUps_.run(report, [this, report, then = std::move(then)] {
      Q_EMIT reportFollowedUp(report);
      if (then) then();
    });
  });
}

void CoreSession::holdScan() { scanRelease_.start(scanReleaseDelay_); }

void CoreSession::releaseUnusedScan(std::chrono::milliseconds unused) {
  if (!coordinator_) return;
  offMain([scans = &coordinator_->archiveScans(), unused] { return scans->releaseIfUnusedFor(unused); },
          [this](std::optional<std::chrono::steady_clock::duration> left) {
            if (left) scanRelease_.start(std::chrono::ceil<std::chrono::milliseconds>(*left));
          });
}

void CoreSession::waitForWorkers() { hop_.waitForDone(); }

void CoreSession::occupyWorkers(const std::function<void()>& call) { hop_.occupyWorkers(call); }

} // namespace velmora
