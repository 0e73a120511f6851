/*
 * Keeps the recorder's state and decides how capture events are answered. Time is summed from
 * closed stretches in `recorded_` plus the open one that began at `since_`; pausing or finishing
 * closes the stretch, resuming opens the next. `reaction` only proposes an answer, and the state
 * changes when the caller then calls `finish` or `videoEnded`.
 */
#include "core/record/RecordingSession.h"

#include "core/record/VideoSpace.h"

#include <algorithm>

namespace velmora {

using Phase = RecordingSession::State::Phase;

bool RecordingSession::isActive() const {
  return state_.phase == Phase::recording || state_.phase == Phase::paused;
}

std::chrono::nanoseconds RecordingSession::runningStretch(Timestamp now) const {
  if (!since_) return std::chrono::nanoseconds{0};
  return std::max(now - *since_, std::chrono::nanoseconds{0});
}

std::chrono::nanoseconds RecordingSession::elapsed(Timestamp now) const {
  return recorded_ + runningStretch(now);
}

bool RecordingSession::start(RecordingMode mode, Timestamp at) {
  if (state_.phase != Phase::idle) return false;
  recorded_ = std::chrono::nanoseconds{0};
  state_ = State::recording();
  mode_ = mode;
  video_ = hasVideo(mode) ? std::optional(Video::running()) : std::nullopt;
  since_ = at;
  return true;
}

bool RecordingSession::pause(Timestamp at) {
  if (state_.phase != Phase::recording) return false;
  // Started at 10 s, paused at 15 s, resumed at 20 s and finished at 22 s, a recording counts 5 +
  // 2 = 7 s.
  recorded_ += runningStretch(at);
  since_.reset();
  state_ = State::paused();
  return true;
}

bool RecordingSession::resume(Timestamp at) {
  if (state_.phase != Phase::paused) return false;
  since_ = at;
  state_ = State::recording();
  return true;
}

bool RecordingSession::finish(RecordingEnd end, Timestamp at) {
  if (!isActive()) return false;
  // After a pause `since_` is absent, so this adds nothing and the paused time stays out.
  recorded_ += runningStretch(at);
  since_.reset();
  state_ = State::finishing(end);
  return true;
}

bool RecordingSession::videoEnded(VideoEnd reason) {
  if (!isActive() || !videoRuns()) return false;
  video_ = Video::ended(reason);
  return true;
}

void RecordingSession::reset() { *this = RecordingSession(); }

CaptureReaction RecordingSession::reaction(const CaptureEvent& event) const {
  if (!isActive()) return CaptureReaction::none();
  using Kind = CaptureEvent::Kind;
  const auto endVideoIfRunning = [this](VideoEnd reason) {
    return videoRuns() ? CaptureReaction::endVideo(reason) : CaptureReaction::none();
  };
  switch (event.kind) {
  case Kind::streamStopped:
    return endVideoIfRunning(videoEndFromStreamErrorCode(event.code));
  case Kind::freeSpace:
    return VideoSpace::endsVideo(event.freeBytes) ? endVideoIfRunning(VideoEnd::lowDiskSpace)
                                                  : CaptureReaction::none();
  case Kind::defaultDeviceChanged:
    // While paused the change is ignored; only a running recording is rebuilt.
    return state_.phase == Phase::recording ? CaptureReaction::rebuild() : CaptureReaction::none();
  case Kind::captureFailed:
    return CaptureReaction::finish(RecordingEnd::deviceLost);
  case Kind::audioNotWritten:
    return CaptureReaction::finish(RecordingEnd::diskFull);
  case Kind::sourceGone:
    return endVideoIfRunning(VideoEnd::sourceGone);
  case Kind::movieFailed:
    return endVideoIfRunning(VideoEnd::writerFailed);
  }
  return CaptureReaction::none();
}

VideoFinish RecordingSession::videoFinish(const std::optional<MovieWritten>& movie) const {
  const bool writerFailed = video_ && video_->end == VideoEnd::writerFailed;
  // A video that ended early for a reason other than a writer failure is still kept if it has
  // frames and a length. This must be asked before `reset`, which clears `video_` and would turn
  // the answer into a drop.
  if (!movie || movie->frames < 1 || movie->durationMs == 0 || !video_ || writerFailed)
    return VideoFinish::drop();
  return VideoFinish::keep(movie->durationMs);
}

} // namespace velmora
