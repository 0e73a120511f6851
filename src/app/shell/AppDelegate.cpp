#include "app/shell/AppDelegate.h"

#include "core/foundation/Log.h"

#include <QMetaObject>

namespace velmora {

AppDelegate::AppDelegate(AppComposition::Dependencies dependencies, std::function<void()> terminate,
                         std::chrono::milliseconds windDownLimit, QObject* parent)
    : QObject(parent), app_(std::move(dependencies)), terminate_(std::move(terminate)),
      windDownLimit_(windDownLimit) {
  limit_.setSingleShot(true);
  connect(&limit_, &QTimer::timeout, this, [this] {
    Log::app().notice("quitting without waiting longer for the running job or import");
    reply();
  });
}

AppDelegate::~AppDelegate() {
  if (jobWait_.joinable()) jobWait_.join();
}

void AppDelegate::applicationDidFinishLaunching() {
  auto& monitor = app_.session().services().sleepMonitor();
  // Held whenever the machine is awake: logind waits for its release before sleeping.
  monitor.takeSleepDelay();
  connect(&monitor, &SleepMonitor::goingToSleep, this, [this, &monitor] {
    // A stop does nothing when no recording is active.
    app_.session().recorder().stop(RecordingEnd::sleep, [&monitor] { monitor.releaseSleepDelay(); });
  });
  connect(&monitor, &SleepMonitor::woke, &monitor, &SleepMonitor::takeSleepDelay);
  connect(&monitor, &SleepMonitor::shuttingDown, this, [this] { requestQuit(); });
}

void AppDelegate::reopen() { app_.mainWindow().showMainWindow(); }

AppDelegate::QuitAnswer AppDelegate::requestQuit() {
  const bool idle = app_.session().recorder().sessionState().phase == RecordingSession::State::Phase::idle;
  // An import alone holds the quit too, so that it ends cleanly instead of
  // with the process.
  const bool quitNow =
      (idle && !app_.session().running() && !app_.session().isImporting()) || !app_.session().coordinator();
  // The wind-down that runs will answer.
  if (terminating_) return QuitAnswer::later;
  terminating_ = true;
  if (quitNow) {
    replied_ = true;
    terminate_();
    return QuitAnswer::now;
  }
  windDown(!idle);
  return QuitAnswer::later;
}

void AppDelegate::windDown(bool recordingActive) {
  Log::app().info("quitting: winding down");
  // New jobs are refused from now on; the running job and the import are cancelled.
  app_.session().coordinator()->beginQuitting();
  if (!recordingActive) return awaitCoordinator();
  // Saving the recording is waited for without a limit.
  app_.session().recorder().stop(RecordingEnd::quit, [this] { awaitCoordinator(); });
}

void AppDelegate::awaitCoordinator() {
  connect(&app_.session(), &CoreSession::importProgressChanged, this, &AppDelegate::replyOnceEnded);
  limit_.start(windDownLimit_);
  jobWait_ = std::thread([this, coordinator = app_.session().coordinator(), limit = windDownLimit_] {
    const bool ended = coordinator->cancelAndWait(limit);
    QMetaObject::invokeMethod(
        this,
        [this, ended] {
          jobEnded_ = ended;
          replyOnceEnded();
        },
        Qt::QueuedConnection);
  });
}

void AppDelegate::replyOnceEnded() {
  if (jobEnded_ && !app_.session().isImporting()) reply();
}

void AppDelegate::reply() {
  if (replied_) return;
  replied_ = true;
  limit_.stop();
  Log::app().info("quitting");
  terminate_();
}

} // namespace velmora
