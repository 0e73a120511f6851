#pragma once

#include "core/jobs/JobReport.h"
#include "core/notifications/NotificationKind.h"
#include "core/record/CapturePermissions.h"
#include "core/record/RecordingEnd.h"
#include "core/record/RecordingMode.h"
#include "core/record/RecordingSession.h"
#include "core/record/RecordingText.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

class SyncCoordinator;

// What the application model needs of the recorder of its own recordings.
// Every member but recoverAtLaunch() is used on the main thread only.
class AppRecorder {
public:
  // Delivers a notification on the main thread.
  using Notify = std::function<void(const NotificationKind&)>;

  virtual ~AppRecorder() = default;

  // Removes capture devices a crash left behind, reads the capture
  // permissions and finishes the recordings an earlier run left unfinished
  // through the coordinator. Blocks: the model calls it off the main thread.
  virtual void recoverAtLaunch() = 0;
  // A recording runs or is paused.
  virtual bool isActive() const = 0;
  // The state of the recording session: the quit decision waits for any
  // session that is not idle, also one being finished.
  virtual RecordingSession::State sessionState() const = 0;
  // The texts of the running recording; absent while none runs.
  virtual std::optional<RecordingText> text() const = 0;
  // The capture permissions last read.
  virtual CapturePermissions permissions() const = 0;
  // Reads the capture permissions from the system again.
  virtual void refreshPermissions() = 0;
  // The input level for the level meter, 0 to 1; 0 while nothing records.
  virtual float level() const = 0;
  // A start is under way.
  virtual bool isStarting() const = 0;
  // Why the last start failed; the next start clears it.
  virtual std::optional<std::string> message() const = 0;

  // Starts a recording when none runs and no start is in progress; `done`
  // runs on the main thread once the start has succeeded or failed.
  virtual void start(RecordingMode mode, std::function<void()> done) = 0;
  // Finishes an active recording with the given reason and hands it to the
  // coordinator; `done` runs on the main thread when that is done, at once
  // when nothing records. A stop under way is joined, not repeated.
  virtual void stop(RecordingEnd reason, std::function<void()> done) = 0;
  // Pause and resume a running recording; nothing happens in another state.
  virtual void pause() = 0;
  virtual void resume() = 0;

  // Called with the report of each recording finished or recovered.
  virtual void setOnFinished(std::function<void(const JobReport&)> callback) = 0;
  // Called on the main thread whenever isActive(), sessionState(), text(),
  // level(), isStarting() or message() changes.
  virtual void setOnActiveChanged(std::function<void()> callback) = 0;
};

} // namespace velmora
