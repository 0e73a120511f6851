#pragma once

#include "app/capture/MovieAudio.h"
#include "core/audio/OggOpusEncoder.h"
#include "core/record/CapturedAudio.h"

#include <memory>
#include <mutex>

namespace velmora {

// The path of a recording's captured audio: each block of the microphone
// and the computer's sound is mixed into one mono block, metered for the
// level meter, encoded into the recording's Ogg Opus file, and handed, as
// the encoder's 48 kHz samples, to the movie when there is one.
//
// One feeder (the recorder's consumer) calls beginStretch(), add(), pause()
// and finish() one at a time; takeLevel() may be called from another thread
// meanwhile.
class AudioPipeline {
public:
  // `movie` may be null (audio only, or no screen recorder) and must
  // outlive the pipeline otherwise.
  AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder, MovieAudio* movie);

  // The next block added opens a new stretch of the movie's timeline.
  void beginStretch();
  // Mixes, meters, encodes and hands on one block captured at `sampleRate`,
  // of which the first `microphoneBuffers` buffers are the microphone's.
  // Throws the encoder's AudioEncodeError; the movie then gets nothing.
  void add(const CapturedAudio& block, double sampleRate, int microphoneBuffers);
  // The highest level of the blocks added since the last take, 0 to 1; back to 0.
  float takeLevel();
  // Stops the movie's clock after the last block of a stretch.
  void pause();
  // Completes the audio file and gives the movie the encoder's last
  // samples. Throws the encoder's AudioEncodeError.
  void finish();

private:
  std::unique_ptr<OggOpusEncoder> encoder_;
  MovieAudio* movie_;
  bool stretchBegins_ = false;
  std::mutex levelMutex_;
  float level_ = 0;

  void raiseLevel(float level);
};

} // namespace velmora
