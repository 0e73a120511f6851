#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/MovieWriter.h"
#include "core/jobs/BufferedStream.h"
#include "core/record/CaptureEvent.h"
#include "core/record/MovieWritten.h"
#include "core/record/RecordingMode.h"
#include "core/record/VideoFrameSize.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class FrameGrabber;
class FrameTask;
class SpaceWatch;

// Records the video of a recording in the modes `screen` and `window`: the
// picked display or window at 15 frames per second into the movie writer,
// with the free space of the archive's volume watched while it runs. What
// happens to the capture is reported on `events()`; the recorder decides.
class ScreenRecorder {
public:
  using FreeBytes = std::function<std::optional<std::uint64_t>()>;
  using Picked = std::function<void(std::optional<CaptureFilter>)>;

  // Lets the user choose a window (`window`) or a display (other modes).
  // `done` runs on the main thread with the choice, or absent when the user
  // cancelled, the picker failed or a pick was already in progress (then at
  // once). Main thread only.
  static void pick(RecordingMode mode, Picked done);

  // Makes the movie writer (the file exists from then on); captures
  // nothing yet. Throws the movie writer's CaptureError.
  ScreenRecorder(CaptureFilter filter, const std::filesystem::path& url, FreeBytes freeBytes);
  // Ends the recorder when end() never ran.
  ~ScreenRecorder();
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  // Starts the capture, the frame hand-over and the free-space watch.
  // Throws CaptureError when the capture cannot start; nothing runs then.
  void start();
  // Everything this recorder reports; finished once the recorder has ended.
  const BufferedStream<CaptureEvent>& events() const { return events_; }
  // Stops the capture and finishes the movie. Blocks; safe to call more
  // than once and from several threads: every call gets the first one's
  // result.
  std::optional<MovieWritten> end();

  // The writer the audio pipeline feeds with the recording's sound.
  MovieWriter& movie() { return *movie_; }
  // The pixel size of the video.
  VideoFrameSize size() const { return size_; }

private:
  BufferedStream<CaptureEvent> events_;
  std::unique_ptr<MovieWriter> movie_;
  CaptureFilter filter_;
  VideoFrameSize size_;
  FreeBytes freeBytes_;
  std::unique_ptr<FrameGrabber> grabber_;
  std::unique_ptr<FrameTask> frameTask_;
  std::unique_ptr<SpaceWatch> spaceTask_;
  std::mutex endingMutex_;
  std::optional<std::shared_future<std::optional<MovieWritten>>> ending_;

  std::optional<MovieWritten> finish();
};

} // namespace velmora
