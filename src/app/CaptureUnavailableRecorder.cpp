#include "app/CaptureUnavailableRecorder.h"

#include "core/foundation/Log.h"
#include "core/jobs/SyncCoordinator.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmora {

CaptureUnavailableRecorder::CaptureUnavailableRecorder(SyncCoordinator* coordinator,
                                                       std::function<void(const std::string&)> refused)
    : coordinator_(coordinator), refused_(std::move(refused)) {}

void CaptureUnavailableRecorder::recoverAtLaunch() {
  refreshPermissions();
  if (!coordinator_) return;
  auto report = coordinator_->recoverRecordings();
  if (report.finished.empty()) return;
  // Called off the main thread; the report is followed up on it. The
  // callback was installed before the launch's recovery began.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [callback = onFinished_, report = std::move(report)] {
        if (callback) callback(report);
      },
      Qt::QueuedConnection);
}

// The sound server lets every client record without asking; the screen is
// asked for at each video, so it stays undetermined.
void CaptureUnavailableRecorder::refreshPermissions() {
  permissions_ =
      CapturePermissions{PermissionState::allowed, PermissionState::allowed, PermissionState::notDetermined};
}

void CaptureUnavailableRecorder::start(RecordingMode mode, std::function<void()> done) {
  Log::record().notice("recording not started ({}): capture is not available in this build",
                       pub(rawValue(mode)));
  refused_(std::string(RecordingText::captureFailed));
  done();
}

void CaptureUnavailableRecorder::stop(RecordingEnd, std::function<void()> done) { done(); }

void CaptureUnavailableRecorder::setOnFinished(std::function<void(const JobReport&)> callback) {
  onFinished_ = std::move(callback);
}

// Nothing ever changes.
void CaptureUnavailableRecorder::setOnActiveChanged(std::function<void()>) {}

} // namespace velmora
