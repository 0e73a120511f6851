#pragma once

#include "core/foundation/Timestamp.h"
#include "core/record/CaptureEvent.h"
#include "core/record/CaptureReaction.h"
#include "core/record/MovieWritten.h"
#include "core/record/RecordingEnd.h"
#include "core/record/RecordingMode.h"
#include "core/record/VideoEnd.h"
#include "core/record/VideoFinish.h"

#include <chrono>
#include <optional>

namespace velmora {

// The whole state of the recorder as a plain value: whether a recording runs,
// is paused or is being finished, in which mode, whether its video still
// runs, and how much time has been recorded. It does no input or output; the
// recorder changes it only through these operations, each of which returns
// false and changes nothing in a state that does not allow it.
class RecordingSession {
public:
  struct State {
    enum class Phase { finishing, idle, recording, paused };

    Phase phase = Phase::idle;
    // Why the recording ends; only while finishing.
    std::optional<RecordingEnd> end;

    static State finishing(RecordingEnd end) { return {Phase::finishing, end}; }
    static State idle() { return {Phase::idle, {}}; }
    static State recording() { return {Phase::recording, {}}; }
    static State paused() { return {Phase::paused, {}}; }

    bool operator==(const State&) const = default;
  };

  // The video of a recording with video: running, or ended early for a reason.
  struct Video {
    // Absent while the video runs.
    std::optional<VideoEnd> end;

    static Video running() { return {}; }
    static Video ended(VideoEnd reason) { return {reason}; }
    bool isRunning() const { return !end; }

    bool operator==(const Video&) const = default;
  };

  // Idle, in audio-only mode, with nothing recorded.
  RecordingSession() = default;

  const State& state() const { return state_; }
  // The mode of the current or last recording.
  RecordingMode mode() const { return mode_; }
  // Absent for an audio-only recording and while idle.
  const std::optional<Video>& video() const { return video_; }
  // The recorded time of the stretches that have ended.
  std::chrono::nanoseconds recorded() const { return recorded_; }
  // The start of the running stretch; present exactly while recording.
  const std::optional<Timestamp>& since() const { return since_; }

  // Recording or paused.
  bool isActive() const;
  // The recorded time so far, the running stretch included.
  std::chrono::nanoseconds elapsed(Timestamp now) const;

  bool start(RecordingMode mode, Timestamp at);
  bool pause(Timestamp at);
  bool resume(Timestamp at);
  bool finish(RecordingEnd end, Timestamp at);
  // Marks a running video as ended; the recorder calls it when it acts on an
  // `endVideo` answer, so that a later video event is answered with `none`.
  bool videoEnded(VideoEnd reason);
  // Back to idle, from any state.
  void reset();

  // How the recorder answers the event. Changes nothing.
  CaptureReaction reaction(const CaptureEvent& event) const;
  // What to do with the video at the end, given what the movie writer reported.
  VideoFinish videoFinish(const std::optional<MovieWritten>& movie) const;

  bool operator==(const RecordingSession&) const = default;

private:
  // The running stretch at `now`; a clock that went backwards adds nothing.
  std::chrono::nanoseconds runningStretch(Timestamp now) const;
  bool videoRuns() const { return video_ && video_->isRunning(); }

  State state_;
  RecordingMode mode_ = RecordingMode::audioOnly;
  std::optional<Video> video_;
  std::chrono::nanoseconds recorded_{0};
  std::optional<Timestamp> since_;
};

} // namespace velmora
