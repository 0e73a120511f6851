#pragma once

#include "app/capture/ChunkQueue.h"

#include <cstdint>
#include <memory>

struct pa_stream;

namespace velmora {

class SoundServer;

// Records the microphone (the sound server's default source) and the sound
// of the computer (the monitor of the default sink) together, and hands
// them over one chunk per delivery of the microphone: its buffer first, then
// the computer's sound as one stereo buffer of the same length. The
// microphone's stream is the clock; the computer's sound waits in a short
// queue for it, padded with silence when it falls behind and trimmed when it
// runs ahead (the two may run on different clocks).
//
// The sound server offers no way to leave one client's sound out of a
// sink's monitor, so the application's own sound (the player) is recorded
// with the rest.
//
// A capture exists only fully started and is used once: stop() ends it.
class AudioCapture {
public:
  // Connects and starts both streams. Throws CaptureError (no default
  // source: noMicrophone; the computer's sound cannot be recorded: noTap;
  // the microphone's stream cannot be made: status), or SoundServerError
  // when the server cannot be reached or asked. Nothing is left running
  // after a failure.
  AudioCapture();
  // Stops what still runs.
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Every chunk in order; closed by stop(), or lost when the sound server
  // or a device goes away while the capture runs.
  const std::shared_ptr<ChunkQueue>& chunks() const { return chunks_; }
  // Of both buffers of every chunk: the microphone's own rate.
  double sampleRate() const { return sampleRate_; }
  // The buffers of a chunk that are the microphone's; the rest are the
  // computer's sound.
  int microphoneBuffers() const { return microphoneBuffers_; }

  // Ends both streams and the connection, then closes `chunks` (its reader
  // gets what was queued). Never fails; a second call does nothing.
  void stop();

  // Removes what an earlier run left at the sound server and returns how
  // many. A client's streams end with its process, so a crash leaves
  // nothing behind: always 0.
  static int removeLeftovers();

  // The clock of the chunks' host times: CLOCK_MONOTONIC in nanoseconds.
  static std::uint64_t hostNanosNow();

  // Joins the computer's sound to the microphone's deliveries.
  struct Join;

private:
  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<Join> join_;
  pa_stream* tap_ = nullptr;
  pa_stream* microphone_ = nullptr;
  std::shared_ptr<ChunkQueue> chunks_ = std::make_shared<ChunkQueue>();
  double sampleRate_ = 0;
  int microphoneBuffers_ = 1;

  void open();
};

} // namespace velmora
