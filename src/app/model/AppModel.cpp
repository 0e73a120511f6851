#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"

#include "app/services/HostTimeZone.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/Log.h"
#include "core/foundation/Version.h"
#include "core/http/CurlTransport.h"
#include "core/http/Sleeper.h"
#include "core/update/UpdatePlanner.h"
#include "speech/WhisperEngine.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace velmora {
namespace {

constexpr std::string_view settingsUnreadable = "The settings cannot be read: ";
// Enough for the stream-free calls that may wait at once: a job, an update
// check, the recovery and the queries beside them.
constexpr int workerThreads = 8;

// Opens addresses in the desktop's browser, from whichever thread asks.
class DesktopUrlOpener final : public UrlOpener {
public:
  void open(const std::string& url) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [address = QString::fromStdString(url)] { QDesktopServices::openUrl(QUrl(address)); },
        Qt::QueuedConnection);
  }
};

JobDependencies jobDependencies(const Config& config, const Environment& environment,
                                const WallClock& clock) {
  const auto decoder = std::make_shared<FFmpegAudioDecoder>();
  return JobDependencies{
      .api = CurlTransport::api(),
      .storage = CurlTransport::storage(),
      .clock = clock,
      .timeZone = hostTimeZone(),
      .clientOptions = {std::chrono::milliseconds(250), RetryPolicy::standard, Sleeper::task(),
                        LinkPolicy::strict, true, clock},
      .trash = Trash::system(),
      .openBrowser = std::make_shared<DesktopUrlOpener>(),
      .hub = nullptr,
      .audioProbe = decoder,
      .audioDecoder = decoder,
      .localEngine = std::make_shared<WhisperEngine>(SpeechModelFolder(config.paths.models())),
      .environment = environment,
  };
}

std::unique_ptr<UpdateCoordinator> updateCoordinator(const Config& config, const Environment& environment) {
  const auto running = AppVersion::parse(velmoraVersion);
  // An empty base means there is no update server.
  const auto base = Url::parse(config.updateBase);
  if (!running || !base || !base->isHTTPService()) return nullptr;
  return std::make_unique<UpdateCoordinator>(UpdateCoordinator::Dependencies{
      CurlTransport::api(), *base, UpdateStore(config.paths.updateState()), WallClock::system(), *running,
      SystemVersion::running(), UpdatePlanner::enabledByEnvironment(environment),
      AppModel::downloadPage().has_value()});
}

} // namespace

AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), clock_(dependencies.clock), chooseAudio_(std::move(dependencies.chooseAudio)),
      chooseFolder_(std::move(dependencies.chooseFolder)), recordings_(new RecordingListModel(this)),
      warningList_(new WarningListModel(this)) {
  workers_.setMaxThreadCount(workerThreads);
  shortCalls_.setMaxThreadCount(1);
  progressReload_.setSingleShot(true);
  progressReload_.setInterval(dependencies.progressReloadDelay);
  connect(&progressReload_, &QTimer::timeout, this, &AppModel::progressReloadFired);
  progressRefresh_.setSingleShot(true);
  progressRefresh_.setInterval(dependencies.progressReloadDelay);
  connect(&progressRefresh_, &QTimer::timeout, this, [this] { refresh(); });
  scanRelease_.setSingleShot(true);
  scanReleaseDelay_ = dependencies.scanReleaseDelay;
  connect(&scanRelease_, &QTimer::timeout, this, [this] { releaseUnusedScan(scanReleaseDelay_); });
  connect(this, &AppModel::recordingsReloadDue, this, [this] { loadRecordings(true); });
  connect(this, &AppModel::detailReloadDue, this, [this] { loadDetail({}); });
  // Once the launch is done, its scan of the archive goes, and the memory
  // its reads freed goes back to the system: an application in the tray
  // idles for long, and its status needs no scan while the archive stays
  // as it is.
  connect(this, &AppModel::started, this, [this] { releaseUnusedScan(std::chrono::milliseconds(0)); });
  // Whether a summary can be asked for follows the job, the settings and the status.
  for (const auto changed : {&AppModel::runningChanged, &AppModel::configChanged, &AppModel::snapshotChanged})
    connect(this, changed, this, &AppModel::summaryAvailabilityChanged);

  const auto& environment = dependencies.environment;
  try {
    config_ = Config::load(currentUserHome(environment), environment);
  } catch (const Error& error) {
    configError_ = std::string(settingsUnreadable) + error.description();
    Log::app().error("cannot load the configuration: {}", error.description());
  }
  services_ = std::make_unique<AppServices>(config_, environment, std::move(dependencies.platform), this);
  if (config_) {
    auto jobs = jobDependencies(*config_, environment, clock_);
    jobs.hubBase = dependencies.modelHub;
    coordinator_ = std::make_unique<SyncCoordinator>(*config_, std::move(jobs));
  }
  updates_ = updateCoordinator(
      config_ ? *config_ : Config::fallback(currentUserHome(environment), environment), environment);
  recorder_ = dependencies.makeRecorder(
      coordinator_.get(), [services = QPointer<AppServices>(services_.get())](const NotificationKind& kind) {
        if (services) services->notifications().deliver(kind);
      });
  recorderView_ = new RecorderView(*recorder_, this);
  connect(this, &AppModel::recorderActiveChanged, recorderView_, &RecorderView::refresh);
  installCallbacks();
  connectDerived();
  // The streams keep what comes before; subscribing here still puts the
  // model in step before any scheduled job can start.
  subscribeToCoordinator();
  QMetaObject::invokeMethod(this, &AppModel::start, Qt::QueuedConnection);
}

AppModel::~AppModel() = default;

// Installed before the main thread is next free, so that the schedulers'
// first fires reach the model.
void AppModel::installCallbacks() {
  QPointer<AppModel> self(this);
  recorder_->setOnFinished([self](const JobReport& report) {
    if (self) self->recordingFinished(report);
  });
  recorder_->setOnActiveChanged([self] {
    if (self) Q_EMIT self->recorderActiveChanged();
  });
  services_->setOnScheduledRun([self](Scheduler::Trigger) {
    if (self) self->scheduledSync();
  });
  services_->setOnUpdateCheck([self](Scheduler::Trigger) {
    if (self) self->scheduledUpdateCheck();
  });
  services_->setOnNotificationResponse([self](const NotificationResponse& response) {
    if (self) self->handle(response);
  });
}

void AppModel::start() {
  services_->requestNotificationsIfUndetermined();
  offMain([recorder = recorder_.get()] { recorder->recoverAtLaunch(); }, [this] { startAfterRecovery(); });
}

void AppModel::subscribeToCoordinator() {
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

void AppModel::startAfterRecovery() {
  refreshUpdateStatus([this] {
    auto asked =
        std::exchange(refreshesBeforeStart_, std::nullopt).value_or(std::vector<std::function<void()>>{});
    refresh([this, asked = std::move(asked)] {
      for (const auto& then : asked)
        if (then) then();
      startWithStatus();
    });
  });
}

// A new user sees the main window; a logged-in account gets its name; an
// ElevenLabs engine with a key gets its balance read.
void AppModel::startWithStatus() {
  if (snapshot_ && snapshot_->isNew()) openMain(MainPane::overview);
  const auto readBalance = [this] {
    const bool elevenLabs = config_ && snapshot_ && config_->settings.transcription.enabled &&
                            config_->settings.transcription.engine == ModelProvider::elevenlabs &&
                            isStored(snapshot_->modelKey(ModelProvider::elevenlabs));
    if (!elevenLabs) return Q_EMIT started();
    refreshBalance([this] { Q_EMIT started(); });
  };
  if (!coordinator_ || !snapshot_ || !snapshot_->session.isLoggedIn()) return readBalance();
  offMain([coordinator = coordinator_.get()] { return coordinator->nickname(); },
          [this, readBalance](std::optional<std::string> name) {
            setNickname(std::move(name));
            readBalance();
          });
}

bool AppModel::automaticUpdateChecks() const { return config_ ? config_->settings.updates.check : true; }

void AppModel::releaseUnusedScan(std::chrono::milliseconds unused) {
  if (!coordinator_) return;
  offMain([scans = &coordinator_->archiveScans(), unused] { return scans->releaseIfUnusedFor(unused); },
          [this](std::optional<std::chrono::steady_clock::duration> left) {
            if (left) scanRelease_.start(std::chrono::ceil<std::chrono::milliseconds>(*left));
          });
}

void AppModel::refreshUpdateStatus(std::function<void()> then) {
  if (!updates_) return then();
  offMain(
      [updates = updates_.get(), automatic = automaticUpdateChecks()] { return updates->status(automatic); },
      [this, then = std::move(then)](UpdateStatus status) {
        setUpdateStatus(std::move(status));
        then();
      });
}

void AppModel::setMessage(std::optional<std::string> message) {
  if (assignChanged(message_, std::move(message))) Q_EMIT messageChanged();
}

void AppModel::setNickname(std::optional<std::string> nickname) {
  if (assignChanged(nickname_, std::move(nickname))) Q_EMIT nicknameChanged();
}

void AppModel::setOpenRecordingID(std::optional<std::string> id) {
  if (assignChanged(openRecordingID_, std::move(id))) Q_EMIT openRecordingIDChanged();
}

void AppModel::setRunning(std::optional<JobKind> kind) {
  if (assignChanged(running_, kind)) Q_EMIT runningChanged();
}

void AppModel::setImportProgress(std::optional<JobProgress> progress) {
  if (assignChanged(importProgress_, std::move(progress))) Q_EMIT importProgressChanged();
}

void AppModel::setUpdateStatus(std::optional<UpdateStatus> status) {
  if (assignChanged(updateStatus_, std::move(status))) Q_EMIT updateStatusChanged();
}

IconState AppModel::iconState() const {
  if (recorder_->isActive()) return IconState::recording;
  if (running_ || isImporting()) return IconState::busy;
  if (needsAttention(warnings_)) return IconState::needsAttention;
  return IconState::idle;
}

std::optional<ProgressText> AppModel::passProgress() const {
  if (!running_ || !passJobs.contains(*running_)) return std::nullopt;
  if (progress_ && progress_->kind == *running_) return ProgressText::of(*progress_);
  // The job started but has reported nothing yet.
  return ProgressText::of(JobProgress(*running_));
}

bool AppModel::stopPending() const {
  return running_ && progress_ && progress_->kind == *running_ && progress_->stopping;
}

void AppModel::takeProgress(std::optional<JobProgress> progress) {
  const auto old = progress_;
  if (assignChanged(progress_, std::move(progress))) Q_EMIT progressChanged();
  const auto& step = progress_ ? progress_->step : std::nullopt;
  if (openRecordingID_ && JobProgress::finishedRecording(old, progress_) == openRecordingID_)
    Q_EMIT detailReloadDue();
  if (!step) reloadedFor_.reset();
  // Between recordings of a pass that has finished at least one.
  if (!step || step->recordingID || step->done < 1) return;
  if (recordingsVisible_) scheduleListReload(*step);
  if (!progressRefresh_.isActive()) progressRefresh_.start();
}

void AppModel::scheduleListReload(const PassProgress& step) {
  if (reloadedFor_ && reloadedFor_->phase == step.phase && reloadedFor_->done == step.done) return;
  reloadedFor_ = step;
  // A reload already waiting shows this step too.
  if (!progressReload_.isActive()) progressReload_.start();
}

void AppModel::progressReloadFired() {
  if (recordingsVisible_) Q_EMIT recordingsReloadDue();
}

void AppModel::scheduledSync() {
  if (!coordinator_) return;
  offMain([coordinator =
               coordinator_.get()] { return coordinator->sync(SyncScope::changed, JobOrigin::background); },
          [this](JobReport report) {
            if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
              Log::app().info("scheduled sync skipped: a job is running");
              return;
            }
            finished(report);
          });
}

void AppModel::scheduledUpdateCheck() {
  if (!updates_) return;
  offMain(
      [updates = updates_.get(), automatic = automaticUpdateChecks()] {
        return updates->check(automatic, UpdateCheckRequest::whenDue);
      },
      [this](UpdateReport report) {
        setUpdateStatus(report.status);
        if (report.notify)
          services_->notifications().deliver(NotificationKind::updateAvailable(*report.notify));
      });
}

void AppModel::handle(const NotificationResponse& response) {
  if (std::holds_alternative<NotificationResponse::Opened>(response.value()))
    return openMain(MainPane::overview);
  const auto* chosen = std::get_if<NotificationResponse::Action>(&response.value());
  if (!chosen) return;
  switch (chosen->action) {
  case NotificationAction::logIn:
    logIn();
    break;
  case NotificationAction::retry:
    retryFailed();
    break;
  case NotificationAction::openApp:
    openMain(MainPane::overview);
    break;
  case NotificationAction::update:
    openDownloadPage();
    break;
  default:
    break;
  }
}

void AppModel::recordingFinished(const JobReport& report) {
  for (const auto& kind : report.notifications) services_->notifications().deliver(kind);
  finished(report);
}

} // namespace velmora
