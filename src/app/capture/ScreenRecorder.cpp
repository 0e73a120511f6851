/*
 * Lets the user pick what to record, then writes its frames to a movie. Frames pass from the
 * grabber through the frame task to the movie writer, while the grabber, the writer and the space
 * watch report into one event queue. A successful pick leaves the picker active until finish()
 * turns it off. start() builds this chain from the writer's end, and finish() takes it down from
 * the source.
 */
#include "app/capture/ScreenRecorder.h"

#include "app/capture/ContentPicker.h"
#include "app/capture/FrameGrabber.h"
#include "app/capture/FrameTask.h"
#include "app/capture/SpaceWatch.h"
#include "core/foundation/Log.h"
#include "core/record/VideoSpace.h"

#include <limits>

namespace velmora {

void ScreenRecorder::pick(RecordingMode mode, Picked done) {
  ContentPicker& picker = ContentPicker::shared();
  if (picker.isShowing()) {
    done(std::nullopt);
    return;
  }
  ContentPicker::setActive(true);
  auto observer =
      std::make_shared<PickObserver>([done = std::move(done)](std::optional<CaptureFilter> filter) {
        // After a successful pick the picker stays active until the capture ends.
        if (!filter) ContentPicker::setActive(false);
        done(std::move(filter));
      });
  picker.present(mode, std::move(observer));
}

ScreenRecorder::ScreenRecorder(CaptureFilter filter, const std::filesystem::path& url, FreeBytes freeBytes)
    : events_(std::numeric_limits<std::size_t>::max()), filter_(std::move(filter)),
      size_(VideoFrameSize::fitting(filter_.width, filter_.height)), freeBytes_(std::move(freeBytes)) {
  movie_ = std::make_unique<MovieWriter>(
      url, size_, [events = events_.feed()](const CaptureEvent& event) { events.publish(event); });
}

ScreenRecorder::~ScreenRecorder() { end(); }

void ScreenRecorder::start() {
  auto frameTask = std::make_unique<FrameTask>(
      [movie = movie_.get()](Frame frame) { movie->appendVideo(std::move(frame)); });
  auto grabber =
      std::make_unique<FrameGrabber>(filter_, size_, FrameOutput(frameTask->feed(), events_.feed()));
  grabber->start();
  // Kept only after the grabber has started: if that throws, the locals are destroyed, grabber
  // first, and end() finds no running parts.
  frameTask_ = std::move(frameTask);
  grabber_ = std::move(grabber);
  spaceTask_ = std::make_unique<SpaceWatch>(freeBytes_, events_.feed(), VideoSpace::checkInterval);
}

// May be called repeatedly and from several threads, the destructor included. The first caller
// runs finish() outside the lock; the others wait on the shared future and get the same result.
std::optional<MovieWritten> ScreenRecorder::end() {
  std::promise<std::optional<MovieWritten>> result;
  std::shared_future<std::optional<MovieWritten>> ending;
  bool first = false;
  {
    std::lock_guard lock(endingMutex_);
    if (!ending_) {
      ending_ = result.get_future().share();
      first = true;
    }
    ending = *ending_;
  }
  if (first) result.set_value(finish());
  return ending.get();
}

std::optional<MovieWritten> ScreenRecorder::finish() {
  spaceTask_.reset();
  grabber_.reset();
  // Every frame queued by now reaches the movie before it is finished.
  frameTask_.reset();
  auto written = movie_->finish();
  events_.finish();
  ContentPicker::setActive(false);
  Log::record().info("video ended: {} frames, written: {}", pub(movie_->frames()), pub(written.has_value()));
  return written;
}

} // namespace velmora
