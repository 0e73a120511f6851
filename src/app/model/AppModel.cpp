/*
 * Joins the core's services to the application's models and runs the launch. The constructor wires
 * signals and callbacks, then queues start(), which recovers recordings, refreshes the update
 * status and the session and so reaches startWithStatus(). There the nickname and then the balance
 * are read where they apply, and `started` ends the chain. Later events come in through the
 * callbacks: scheduled syncs and update checks, finished recordings and answers to notifications.
 * Longer work goes through offMain() with a second function that takes its result.
 */
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"
#include "core/foundation/Log.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace velmora {

AppModel::AppModel(CoreSession& session, StatusModel& status, MainWindowModel& window,
                   SettingsModel& settings, RecordingsModel& recordings, UpdatesModel& updates,
                   QObject* parent)
    : QObject(parent), session_(session), status_(status), window_(window), settings_(settings),
      recordings_(recordings), updatesModel_(updates) {
  connect(&recordings_, &RecordingsModel::importNoteChanged, this, &AppModel::importNoteChanged);
  // Once the launch is done, its scan of the archive goes: an application
  // in the tray idles for long, and its status needs no scan while the
  // archive stays as it is.
  connect(this, &AppModel::started, this,
          [this] { session_.releaseUnusedScan(std::chrono::milliseconds(0)); });
  connectSession();
  installCallbacks();
  // Queued, so that start() runs from the event loop, after the constructor has returned and its
  // caller could connect to the model.
  QMetaObject::invokeMethod(this, &AppModel::start, Qt::QueuedConnection);
}

AppModel::~AppModel() = default;

// Installed before the main thread is next free, so that the schedulers'
// first fires reach the model.
void AppModel::installCallbacks() {
  // The model does not own the recorder or the services that keep these functions; the QPointer
  // turns null with the model, and a late call does nothing.
  QPointer<AppModel> self(this);
  auto& recorder = session_.recorder();
  recorder.setOnFinished([self](const JobReport& report) {
    if (self) self->recordingFinished(report);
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

void AppModel::start() {
  session_.services().requestNotificationsIfUndetermined();
  // The rest of the launch waits for the recovery, so that the status is read as the recovery left
  // things.
  session_.offMain([recorder = &session_.recorder()] { recorder->recoverAtLaunch(); },
                   [this] { startAfterRecovery(); });
}

void AppModel::startAfterRecovery() {
  updatesModel_.refreshStatus([this] { session_.refreshAtLaunch([this] { startWithStatus(); }); });
}

// A new user sees the main window; a logged-in account gets its name; an
// ElevenLabs engine with a key gets its balance read.
void AppModel::startWithStatus() {
  const auto& snapshot = session_.snapshot();
  if (snapshot && snapshot->isNew()) window_.openMain(MainPane::overview);
  // Config and snapshot are read again here, not captured, since this may run only after the
  // nickname has come. It captures nothing but the model, so a copy of it can outlive this call.
  const auto readBalance = [this] {
    const auto& config = session_.config();
    const auto& snapshot = session_.snapshot();
    const bool elevenLabs = config && snapshot && config->settings.transcription.enabled &&
                            config->settings.transcription.engine == ModelProvider::elevenlabs &&
                            isStored(snapshot->modelKey(ModelProvider::elevenlabs));
    // Both ways end in `started`, which releases the scan of the launch; a new early return must
    // emit it too.
    if (!elevenLabs) return Q_EMIT started();
    session_.refreshBalance([this] { Q_EMIT started(); });
  };
  if (!session_.coordinator() || !snapshot || !snapshot->session.isLoggedIn()) return readBalance();
  session_.offMain([coordinator = session_.coordinator()] { return coordinator->nickname(); },
                   [this, readBalance](std::optional<std::string> name) {
                     // An absent name is passed on as well and does not hold up the balance.
                     session_.setNickname(std::move(name));
                     readBalance();
                   });
}

// Passes changes of the session, the settings and the status on as this model's own signals, so
// that a listener can connect to one object. A change not joined here does not reach it that way.
void AppModel::connectSession() {
  connect(&session_, &CoreSession::reportFollowedUp, this, &AppModel::reportFollowedUp);
  connect(&settings_, &SettingsModel::keyFieldRequestChanged, this, &AppModel::keyFieldRequestChanged);
  connect(&session_, &CoreSession::configChanged, this, &AppModel::configChanged);
  connect(&session_, &CoreSession::snapshotChanged, this, &AppModel::snapshotChanged);
  connect(&session_, &CoreSession::runningChanged, this, &AppModel::runningChanged);
  connect(&session_, &CoreSession::progressChanged, this, &AppModel::progressChanged);
  connect(&session_, &CoreSession::importProgressChanged, this, &AppModel::importProgressChanged);
  connect(&session_, &CoreSession::warningsChanged, this, &AppModel::warningsChanged);
  connect(&session_, &CoreSession::messageChanged, this, &AppModel::messageChanged);
  connect(&session_, &CoreSession::nicknameChanged, this, &AppModel::nicknameChanged);
  connect(&session_, &CoreSession::liveBalanceChanged, this, &AppModel::liveBalanceChanged);
  connect(&session_, &CoreSession::balanceRefreshingChanged, this, &AppModel::balanceRefreshingChanged);
  connect(&status_, &StatusModel::passProgressChanged, this, &AppModel::passProgressChanged);
  connect(&status_, &StatusModel::isImportingChanged, this, &AppModel::isImportingChanged);
  connect(&status_, &StatusModel::stopPendingChanged, this, &AppModel::stopPendingChanged);
  connect(&status_, &StatusModel::iconStateChanged, this, &AppModel::iconStateChanged);
}

void AppModel::scheduledSync() {
  if (!session_.coordinator()) return;
  session_.offMain(
      [coordinator = session_.coordinator()] {
        return coordinator->sync(SyncScope::changed, JobOrigin::background);
      },
      [this](JobReport report) {
        // A scheduled run that meets a running job is only logged. It did no work, so it does not
        // go to finished() as a job's result would.
        if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
          Log::app().info("scheduled sync skipped: a job is running");
          return;
        }
        session_.finished(report);
      });
}

void AppModel::scheduledUpdateCheck() {
  auto* updates = session_.updates();
  if (!updates) return;
  session_.offMain(
      [updates, automatic = updatesModel_.automaticChecks()] {
        return updates->check(automatic, UpdateCheckRequest::whenDue);
      },
      [this](UpdateReport report) {
        // The status is taken over whether or not the report also holds something to notify of.
        updatesModel_.setStatus(report.status);
        if (report.notify)
          session_.services().notifications().deliver(NotificationKind::updateAvailable(*report.notify));
      });
}

// Opening the notification itself shows the overview, and a chosen action runs its case. A
// response of another kind, or an action without a case, does nothing.
void AppModel::handle(const NotificationResponse& response) {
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
    updatesModel_.openDownloadPage();
    break;
  default:
    break;
  }
}

void AppModel::recordingFinished(const JobReport& report) {
  // Unlike scheduledSync(), this delivers the report's notifications itself before it hands the
  // report to finished().
  for (const auto& kind : report.notifications) session_.services().notifications().deliver(kind);
  session_.finished(report);
}

} // namespace velmora
