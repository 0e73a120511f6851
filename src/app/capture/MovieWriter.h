#pragma once

#include "app/capture/Frame.h"
#include "app/capture/MovieAudio.h"
#include "core/foundation/SerialExecutor.h"
#include "core/record/CaptureEvent.h"
#include "core/record/MediaClock.h"
#include "core/record/MovieWritten.h"
#include "core/record/VideoFrameSize.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace velmora {

class MovieFile;

// Writes a recording's movie: HEVC video of the screen frames and AAC audio
// of the mixed sound on one timeline that runs only while the recording
// runs, in a fragmented QuickTime file that stays readable up to its last
// fragment when it is never finished. Its operations run one at a time on
// its own executor; each call returns when its operation has ended.
class MovieWriter final : public MovieAudio {
public:
  using Report = std::function<void(const CaptureEvent&)>;

  // Creates the file and starts writing. Throws CaptureError (status) when
  // the file, an encoder or the header cannot be made. `report` receives
  // `movieFailed` at most once, on the writer's executor.
  MovieWriter(const std::filesystem::path& url, VideoFrameSize size, Report report);
  // Finishes the movie when finish() never ran.
  ~MovieWriter() override;
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Mono 48 kHz samples whose first sample is frame `position` of the
  // recording's audio. `stretchBegins`, the host time in nanoseconds
  // (CLOCK_MONOTONIC) at which a new stretch begins, is given on the first
  // block after a start or a resume; it places the video frames that follow.
  void appendAudio(std::span<const float> samples, std::int64_t position,
                   std::optional<std::uint64_t> stretchBegins) override;
  // Ends the current stretch: frames until the next one are dropped.
  void pause() override;
  // Appends or drops the frame; its picture is given back either way.
  void appendVideo(Frame frame);
  // Finishes the file: what was written, or absent after a failure and on a
  // second call.
  std::optional<MovieWritten> finish();

  // Video frames appended so far.
  std::int64_t frames() const { return frames_.load(); }

private:
  std::atomic<std::int64_t> frames_ = 0;
  std::unique_ptr<MovieFile> file_;
  Report report_;
  MediaClock clock_;
  std::uint64_t writtenNanos_ = 0;
  std::optional<std::uint64_t> lastFrame_;
  bool failed_ = false;
  bool finished_ = false;
  SerialExecutor executor_;

  void fail();
};

} // namespace velmora
