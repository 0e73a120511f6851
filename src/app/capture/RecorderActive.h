#pragma once

#include "app/capture/AudioCapture.h"
#include "app/capture/AudioPipeline.h"
#include "app/capture/DefaultDeviceWatcher.h"
#include "app/capture/Recorder.h"

#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace velmora {

// One running recording of the recorder, from its set-up to the end of its save.
struct Recorder::Active {
  ActiveRecording recording;
  std::shared_ptr<ScreenSide::Capture> screen;
  std::shared_ptr<AudioPipeline> pipeline;
  std::unique_ptr<DefaultDeviceWatcher> watcher;
  // The capture attached now; none while paused.
  std::unique_ptr<AudioCapture> capture;
  // Feeds the pipeline one capture after the other, in order: the consumer
  // chain.
  QThreadPool consumer;
  // Where the screen capture is ended when its video ends early.
  QThreadPool screenLane;
  QTimer tick;
  // A burst of device changes settles before the capture is made anew.
  QTimer settle;

  Active(ActiveRecording recording, std::shared_ptr<ScreenSide::Capture> screen,
         std::shared_ptr<AudioPipeline> pipeline)
      : recording(std::move(recording)), screen(std::move(screen)), pipeline(std::move(pipeline)) {
    consumer.setMaxThreadCount(1);
    screenLane.setMaxThreadCount(1);
  }

  // The consumer ends once the capture's chunks are drained.
  ~Active() {
    watcher.reset();
    if (capture) capture->stop();
    consumer.waitForDone();
    screenLane.waitForDone();
  }
};

// Calls queued to a recorder that is gone are dropped with it.
template <typename Call> void Recorder::onMain(Call call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

} // namespace velmora
