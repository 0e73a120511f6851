/*
 * Runs audio through a speech detector one window at a time and returns the stretches it finds as
 * sample ranges. The object owns the detector from load until its destructor. speech feeds the
 * windows, and collect empties the detector's queue after each one and again after the closing
 * flush. All calls share that one detector, so they must not overlap.
 */
#include "ondevice/VoiceActivity.h"

#include "ondevice/ChildProcessCheck.h"
#include "ondevice/SherpaOnnxLibrary.h"
#include "ondevice/SpeechAudio.h"

#include <algorithm>

namespace velmora {

namespace {

// The model's own window; the detector mishandles larger blocks, so the
// audio is fed one window at a time.
constexpr std::size_t window = 512;
// Enough for the longest stretch with room to spare.
constexpr float bufferSeconds = 2 * VoiceActivity::maxSpeechSeconds;

// The result points into the characters of `model`, so that string must outlive it; load keeps it
// in a local until the detector is made.
SherpaOnnxVadModelConfig configFor(const std::string& model) {
  SherpaOnnxVadModelConfig config{};
  config.silero_vad.model = model.c_str();
  config.silero_vad.threshold = 0.5f;
  config.silero_vad.min_silence_duration = 0.5f;
  config.silero_vad.min_speech_duration = 0.25f;
  config.silero_vad.window_size = window;
  config.silero_vad.max_speech_duration = VoiceActivity::maxSpeechSeconds;
  config.sample_rate = SpeechAudio::sampleRate;
  config.num_threads = 1;
  config.provider = "cpu";
  return config;
}

} // namespace

std::unique_ptr<VoiceActivity> VoiceActivity::load(const std::filesystem::path& model) {
  const auto& sherpa = SherpaOnnxLibrary::loaded();
  const std::string path = model.string();
  const auto config = configFor(path);
  const auto* detector = createTriedInChildProcess(
      {model}, [&] { return sherpa.SherpaOnnxCreateVoiceActivityDetector(&config, bufferSeconds); },
      sherpa.SherpaOnnxDestroyVoiceActivityDetector);
  if (!detector) return nullptr;
  return std::unique_ptr<VoiceActivity>(new VoiceActivity(detector));
}

VoiceActivity::~VoiceActivity() {
  SherpaOnnxLibrary::loaded().SherpaOnnxDestroyVoiceActivityDetector(detector_);
}

std::vector<SampleSpan> VoiceActivity::speech(std::span<const float> samples, std::stop_token stop) {
  const auto& sherpa = SherpaOnnxLibrary::loaded();
  std::vector<SampleSpan> speech;
  for (std::size_t offset = 0; offset < samples.size(); offset += window) {
    if (stop.stop_requested()) return {};
    // The last window may be short: 1,200 samples go in as 512, 512 and 176.
    const auto count = std::min(window, samples.size() - offset);
    sherpa.SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_, samples.data() + offset,
                                                         static_cast<std::int32_t>(count));
    collect(speech);
  }
  // Closes a stretch that still runs when the audio ends, which would otherwise go unreported.
  sherpa.SherpaOnnxVoiceActivityDetectorFlush(detector_);
  collect(speech);
  return speech;
}

void VoiceActivity::collect(std::vector<SampleSpan>& speech) const {
  const auto& sherpa = SherpaOnnxLibrary::loaded();
  while (!sherpa.SherpaOnnxVoiceActivityDetectorEmpty(detector_)) {
    const auto* segment = sherpa.SherpaOnnxVoiceActivityDetectorFront(detector_);
    // A negative value becomes 0 here, as the unsigned cast would turn it into a huge position.
    const auto start = static_cast<std::size_t>(std::max(segment->start, 0));
    speech.push_back({start, start + static_cast<std::size_t>(std::max(segment->n, 0))});
    sherpa.SherpaOnnxDestroySpeechSegment(segment);
    // Freeing the segment leaves the queue as it was; without this step the loop would not end.
    sherpa.SherpaOnnxVoiceActivityDetectorPop(detector_);
  }
}

} // namespace velmora
