#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

struct SherpaOnnxVoiceActivityDetector;

namespace velmora {

// A stretch of audio, in samples at 16 kHz: [start, end).
struct SampleSpan {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t length() const { return end - start; }
  bool operator==(const SampleSpan&) const = default;
};

// Finds the stretches of speech in 16 kHz audio with the Silero
// voice-activity model on sherpa-onnx, so that the recogniser is fed speech
// only.
class VoiceActivity {
public:
  // The longest stretch the model reports before it splits one.
  static constexpr double maxSpeechSeconds = 30;

  // None when the model cannot be loaded; a model file that would end the
  // process is found out in a child process first.
  static std::unique_ptr<VoiceActivity> load(const std::filesystem::path& model);
  ~VoiceActivity();
  VoiceActivity(const VoiceActivity&) = delete;
  VoiceActivity& operator=(const VoiceActivity&) = delete;

  // The stretches of speech, in order; none once `stop` is triggered.
  std::vector<SampleSpan> speech(std::span<const float> samples, std::stop_token stop);

private:
  explicit VoiceActivity(const SherpaOnnxVoiceActivityDetector* detector) : detector_(detector) {}
  void collect(std::vector<SampleSpan>& speech) const;

  const SherpaOnnxVoiceActivityDetector* detector_;
};

} // namespace velmora
