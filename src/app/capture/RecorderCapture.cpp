// The running half of the recorder: the consumer chain that feeds the
// pipeline, pause and resume, the rebuild after a change of the default
// devices, the tick of the level and texts, and the reactions to events.
#include "app/capture/CaptureError.h"
#include "app/capture/Recorder.h"
#include "app/capture/RecorderActive.h"
#include "core/audio/AudioEncodeError.h"
#include "core/foundation/Log.h"

namespace velmora {

namespace {

// The level and texts are refreshed ten times a second, so a new second shows up about a tenth
// late at most while the main thread is free.
constexpr auto tickPeriod = std::chrono::milliseconds(100);
constexpr auto settleTime = std::chrono::milliseconds(300);

} // namespace

void Recorder::attach(std::unique_ptr<AudioCapture> capture) {
  auto& active = *active_;
  // The task takes what it needs from the capture but not the capture itself, which the main
  // thread may stop and destroy while the queue is still being drained. It occupies the only
  // consumer thread until the queue ends, so whatever is queued later, such as a pause, the next
  // capture or the final finish, waits for the last chunk.
  active.consumer.start([this, chunks = capture->chunks(), pipeline = active.pipeline,
                         rate = capture->sampleRate(), microphone = capture->microphoneBuffers(),
                         id = active.recording.id] {
    const auto event = consume(*chunks, *pipeline, rate, microphone);
    if (!event) return;
    if (chunks->lost()) Log::record().error("{}: the sound server stopped delivering the audio", pub(id));
    onMain([this, event = *event] { handle(event); });
  });
  active.capture = std::move(capture);
}

std::optional<CaptureEvent> Recorder::consume(ChunkQueue& chunks, AudioPipeline& pipeline, double sampleRate,
                                              int microphoneBuffers) {
  // Called on the consumer thread, so that it comes after the pause() queued at the end of the
  // stretch before.
  pipeline.beginStretch();
  while (const auto chunk = chunks.pop()) {
    try {
      pipeline.add(*chunk, sampleRate, microphoneBuffers);
    } catch (const AudioEncodeError& error) {
      // The first encoding error ends the loop and leaves the remaining chunks unread. A file
      // error gets its own event; other kinds count as a failed capture.
      return CaptureEvent::of(error.kind() == AudioEncodeError::Kind::file
                                  ? CaptureEvent::Kind::audioNotWritten
                                  : CaptureEvent::Kind::captureFailed);
    }
  }
  // A capture that lost its source ends the recording with what it has.
  if (chunks.lost()) return CaptureEvent::of(CaptureEvent::Kind::captureFailed);
  // An ordinary stop, as for a pause or a rebuild, ends the queue without loss and raises no
  // event.
  return std::nullopt;
}

// The movie's clock stops once the last audio of the stretch is in.
void Recorder::endStretch() {
  auto& active = *active_;
  if (active.capture) {
    active.capture->stop();
    active.capture.reset();
  }
  active.consumer.start([pipeline = active.pipeline] { pipeline->pause(); });
}

void Recorder::pause() {
  if (!active_ || !session_.pause(clock_.now())) return;
  endStretch();
  setLevel(0);
  updateText();
}

void Recorder::resume() {
  if (!active_ || !session_.resume(clock_.now())) return;
  updateText();
  captureAgain(false);
}

void Recorder::rebuild() {
  endStretch();
  captureAgain(true);
}

// The current default devices are used.
void Recorder::captureAgain(bool announce) {
  try {
    attach(std::make_unique<AudioCapture>());
    if (announce) Log::record().info("{}: capture made anew", pub(active_->recording.id));
  } catch (...) {
    Log::record().error("{}: cannot capture again ({})", pub(active_->recording.id),
                        pub(CaptureError::code(std::current_exception())));
    handle(CaptureEvent::of(CaptureEvent::Kind::captureFailed));
  }
}

void Recorder::watchDevices() {
  auto& active = *active_;
  active.settle.setSingleShot(true);
  active.settle.setInterval(settleTime);
  // Each device change starts the single-shot timer again, so only the last of a burst counts:
  // changes at 0, 100 and 250 ms lead to one rebuild event at about 550 ms.
  connect(&active.settle, &QTimer::timeout, this,
          [this] { handle(CaptureEvent::of(CaptureEvent::Kind::defaultDeviceChanged)); });
  active.watcher = std::make_unique<DefaultDeviceWatcher>([this] {
    onMain([this] {
      if (active_) active_->settle.start();
    });
  });
}

void Recorder::tick() {
  auto& active = *active_;
  active.tick.setInterval(tickPeriod);
  active.tick.setTimerType(Qt::PreciseTimer);
  const auto once = [this] {
    const float taken = active_->pipeline->takeLevel();
    setLevel(session_.state().phase == RecordingSession::State::Phase::recording ? taken : 0.0F);
    updateText();
  };
  connect(&active.tick, &QTimer::timeout, this, once);
  active.tick.start();
  // Run once by hand, so that the views need not wait 100 ms for the first level and text.
  once();
}

void Recorder::handle(const CaptureEvent& event) {
  // Events arrive through the queue and may come after stop() has moved the recording to saving_;
  // they are dropped then.
  if (!active_) return;
  const auto reaction = session_.reaction(event);
  switch (reaction.kind) {
  case CaptureReaction::Kind::finish:
    Log::record().notice("{}: recording ended ({})", pub(active_->recording.id),
                         pub(rawValue(*reaction.end)));
    // Queued, not called directly: stop() empties active_, which callers further up the stack,
    // such as run(), may still be working with.
    onMain([this, end = *reaction.end] { stop(end, [] {}); });
    return;
  case CaptureReaction::Kind::endVideo:
    return endVideo(*reaction.videoEnd);
  case CaptureReaction::Kind::rebuild:
    return rebuild();
  case CaptureReaction::Kind::none:
    return;
  }
}

// The audio goes on; the movie is completed now and the user told.
void Recorder::endVideo(VideoEnd reason) {
  session_.videoEnded(reason);
  updateText();
  Log::record().notice("{}: video ended ({}); the audio goes on", pub(active_->recording.id),
                       pub(rawValue(reason)));
  // Ending the movie may wait for its last frames, so it is kept off the main thread. The
  // notification follows once the movie has ended; when no screen capture could be made, it is
  // simply sent. save() calls end() on the same capture later to get the result.
  active_->screenLane.start([this, screen = active_->screen, reason] {
    if (screen) screen->end();
    onMain([this, reason] {
      if (notify_) notify_(NotificationKind::videoEnded(reason));
    });
  });
}

} // namespace velmora
