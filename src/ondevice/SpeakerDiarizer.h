#pragma once

#include "core/speech/LocalTranscript.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct SherpaOnnxOfflineSpeakerDiarization;

namespace velmora {

// The on-device speaker diarizer: sherpa-onnx with a pyannote segmentation
// model, a speaker-embedding model and its own clustering, each with the
// library's default options but for four segmentation threads.
class SpeakerDiarizer {
public:
  static constexpr int segmentationThreads = 4;

  // None when a model cannot be loaded; a model file that would end the
  // process is found out in a child process first.
  static std::unique_ptr<SpeakerDiarizer> load(const std::filesystem::path& segmentationModel,
                                               const std::filesystem::path& embeddingModel);
  ~SpeakerDiarizer();
  SpeakerDiarizer(const SpeakerDiarizer&) = delete;
  SpeakerDiarizer& operator=(const SpeakerDiarizer&) = delete;

  // Who speaks when in 16 kHz audio, in order of start; none when it fails.
  std::optional<std::vector<SpeakerSegment>> segments(std::span<const float> samples) const;

private:
  explicit SpeakerDiarizer(const SherpaOnnxOfflineSpeakerDiarization* diarization)
      : diarization_(diarization) {}

  const SherpaOnnxOfflineSpeakerDiarization* diarization_;
};

} // namespace velmora
