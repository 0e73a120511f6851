#include "app/shell/AppController.h"

#include "app/model/StatusModel.h"
#include "app/services/HostTimeZone.h"
#include "core/archive/Archive.h"

#include "core/foundation/Log.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace velmora {

AppController::AppController(CoreSession& session, StatusModel& status, MainWindowModel& window,
                             UpdatesModel& updates, QObject* parent)
    : QObject(parent), session_(session), status_(status), window_(window), updates_(updates) {
  // The launch's scan of the archive is held like any other (the status
  // holds it): a click on Recordings soon after takes it instead of reading
  // the index again, and letting it go at once frees no resident memory.
  installCallbacks();
  readLastSeenArchive();
  QMetaObject::invokeMethod(this, &AppController::start, Qt::QueuedConnection);
}

// While the window loads, before the recovery starts: the list's first rows
// and the recovery's check of the archive both start from this one read of
// the scan index.
void AppController::readLastSeenArchive() {
  auto* coordinator = session_.coordinator();
  if (!coordinator || !session_.config()) return;
  session_.offMain([scans = &coordinator->archiveScans(), archive = session_.config()->paths.archive,
                    zone = hostTimeZone()] { scans->asLastSeen(Archive(archive, zone)); },
                   [] {});
}

AppController::~AppController() = default;

// Installed before the main thread is next free, so that the schedulers'
// first fires reach the controller.
void AppController::installCallbacks() {
  QPointer<AppController> self(this);
  auto& recorder = session_.recorder();
  recorder.setOnFinished([self](const JobReport& report) {
    if (self) self->session_.finished(report);
  });
  auto& services = session_.services();
  services.setOnScheduledRun([self](Scheduler::Trigger) {
    if (self) self->scheduledSync();
  });
  services.setOnUpdateCheck([self](Scheduler::Trigger) {
    if (self) self->scheduledUpdateCheck();
  });
  services.setOnNotificationResponse([self](const NotificationResponse& response) {
    if (self) self->handle(response);
  });
}

void AppController::start() {
  session_.services().requestNotificationsIfUndetermined();
  session_.offMain([recorder = &session_.recorder()] { recorder->recoverAtLaunch(); },
                   [this] { startAfterRecovery(); });
}

void AppController::startAfterRecovery() {
  updates_.refreshStatus([this] { session_.refreshAtLaunch([this] { startWithStatus(); }); });
}

// A new user sees the main window; a logged-in account gets its name; an
// ElevenLabs engine with a key gets its balance read.
void AppController::startWithStatus() {
  const auto& snapshot = session_.snapshot();
  if (snapshot && snapshot->isNew()) window_.openMain(MainPane::overview);
  const auto readBalance = [this] {
    const auto& config = session_.config();
    const auto& snapshot = session_.snapshot();
    const bool elevenLabs = config && snapshot && config->settings.transcription.enabled &&
                            config->settings.transcription.engine == ModelProvider::elevenlabs &&
                            isStored(snapshot->modelKey(ModelProvider::elevenlabs));
    if (!elevenLabs) return Q_EMIT started();
    session_.refreshBalance([this] { Q_EMIT started(); });
  };
  if (!session_.coordinator() || !snapshot || !snapshot->session.isLoggedIn()) return readBalance();
  session_.offMain([coordinator = session_.coordinator()] { return coordinator->nickname(); },
                   [this, readBalance](std::optional<std::string> name) {
                     session_.setNickname(std::move(name));
                     readBalance();
                   });
}

void AppController::scheduledSync() {
  if (!session_.coordinator()) return;
  session_.offMain(
      [coordinator = session_.coordinator()] {
        return coordinator->sync(SyncScope::changed, JobOrigin::background);
      },
      [this](JobReport report) {
        if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
          Log::app().info("scheduled sync skipped: a job is running");
          return;
        }
        session_.finished(report);
      });
}

void AppController::scheduledUpdateCheck() {
  auto* updates = session_.updates();
  if (!updates) return;
  session_.offMain(
      [updates, automatic = updates_.automaticChecks()] {
        return updates->check(automatic, UpdateCheckRequest::whenDue);
      },
      [this](UpdateReport report) {
        updates_.setStatus(report.status);
        if (report.notify)
          session_.services().notifications().deliver(NotificationKind::updateAvailable(*report.notify));
      });
}

void AppController::handle(const NotificationResponse& response) {
  if (std::holds_alternative<NotificationResponse::Opened>(response.value()))
    return window_.openMain(MainPane::overview);
  const auto* chosen = std::get_if<NotificationResponse::Action>(&response.value());
  if (!chosen) return;
  switch (chosen->action) {
  case NotificationAction::logIn:
    status_.logIn();
    break;
  case NotificationAction::retry:
    status_.retryFailed();
    break;
  case NotificationAction::openApp:
    window_.openMain(MainPane::overview);
    break;
  case NotificationAction::update:
    updates_.openDownloadPage();
    break;
  default:
    break;
  }
}

} // namespace velmora
