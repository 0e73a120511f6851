#pragma once

#include "app/capture/MovieAudio.h"
#include "core/record/CaptureEvent.h"
#include "core/record/MovieWritten.h"
#include "core/record/RecordingMode.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// What the recorder needs of the screen side of a video recording: the
// picker of what to record and the screen recorder that writes the movie.
// A recorder given none records the audio of a video mode alone, as when no
// screen recorder can be made.
class ScreenSide {
public:
  // The screen capture of one recording.
  class Capture {
  public:
    virtual ~Capture() = default;

    // The audio input of the movie; lives as long as the capture.
    virtual MovieAudio& movie() = 0;
    // Hands every event of the capture to `handler`, on a thread of its own,
    // until the capture has ended. Called once, before start().
    virtual void watch(std::function<void(const CaptureEvent&)> handler) = 0;
    // Starts the stream. Throws when it cannot start.
    virtual void start() = 0;
    // Stops the stream and finishes the movie; what was written, or absent.
    // Blocks; from any thread; every call returns the first one's result.
    virtual std::optional<MovieWritten> end() = 0;
  };

  using FreeBytes = std::function<std::optional<std::uint64_t>()>;

  virtual ~ScreenSide() = default;

  // Lets the user choose what to record for the mode; `done` runs on the
  // main thread with whether something was chosen.
  virtual void pick(RecordingMode mode, std::function<void(bool picked)> done) = 0;
  // The capture of the last choice, writing its movie to `videoPart`;
  // `freeBytes` tells the free space of the archive's volume. Throws when
  // it cannot be made.
  virtual std::unique_ptr<Capture> make(const std::filesystem::path& videoPart, FreeBytes freeBytes) = 0;
  // The choice will not be recorded after all.
  virtual void releasePicker() = 0;
};

} // namespace velmora
