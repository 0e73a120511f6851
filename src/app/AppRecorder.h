#pragma once

#include "core/foundation/NotificationKind.h"
#include "core/jobs/JobReport.h"

#include <functional>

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
  // Called with the report of each recording finished or recovered.
  virtual void setOnFinished(std::function<void(const JobReport&)> callback) = 0;
  // Called whenever isActive() changes.
  virtual void setOnActiveChanged(std::function<void()> callback) = 0;
};

} // namespace velmora
