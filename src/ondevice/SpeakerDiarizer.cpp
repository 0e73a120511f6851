/*
 * Finds who speaks when by passing samples to sherpa-onnx and copying its segments into the
 * program's own type. Loading creates the library object, after a trial in a child process when
 * these files were not tried before. The SpeakerDiarizer then owns that object until its
 * destructor.
 */
#include "ondevice/SpeakerDiarizer.h"

#include "ondevice/ChildProcessCheck.h"
#include "ondevice/SherpaOnnxLibrary.h"

#include <limits>
#include <string>

namespace velmora {

namespace {

// Zero and null ask for the library's defaults.
SherpaOnnxOfflineSpeakerDiarizationConfig configFor(const std::string& segmentation,
                                                    const std::string& embedding) {
  SherpaOnnxOfflineSpeakerDiarizationConfig config{};
  // The config holds bare pointers into the caller's strings, so both strings must outlive every
  // use of it. That is why load keeps them in named locals.
  config.segmentation.pyannote.model = segmentation.c_str();
  config.segmentation.num_threads = SpeakerDiarizer::segmentationThreads;
  config.segmentation.provider = "cpu";
  config.embedding.model = embedding.c_str();
  config.embedding.provider = "cpu";
  return config;
}

} // namespace

std::unique_ptr<SpeakerDiarizer> SpeakerDiarizer::load(const std::filesystem::path& segmentationModel,
                                                       const std::filesystem::path& embeddingModel) {
  const auto& sherpa = SherpaOnnxLibrary::loaded();
  const std::string segmentation = segmentationModel.string();
  const std::string embedding = embeddingModel.string();
  const auto config = configFor(segmentation, embedding);
  // The create function may run twice, once in the child and once here, with the same config.
  const auto* diarization = createTriedInChildProcess(
      {segmentationModel, embeddingModel},
      [&] { return sherpa.SherpaOnnxCreateOfflineSpeakerDiarization(&config); },
      sherpa.SherpaOnnxDestroyOfflineSpeakerDiarization);
  if (!diarization) return nullptr;
  return std::unique_ptr<SpeakerDiarizer>(new SpeakerDiarizer(diarization));
}

SpeakerDiarizer::~SpeakerDiarizer() {
  SherpaOnnxLibrary::loaded().SherpaOnnxDestroyOfflineSpeakerDiarization(diarization_);
}

std::optional<std::vector<SpeakerSegment>> SpeakerDiarizer::segments(std::span<const float> samples) const {
  const auto& sherpa = SherpaOnnxLibrary::loaded();
  // No audio is a valid answer of no segments, unlike none, which means failure.
  if (samples.empty()) return std::vector<SpeakerSegment>{};
  // The library takes the count as a signed 32-bit number, so longer audio is refused instead of
  // wrapping in the cast. At 16 kHz the limit is about 37 hours.
  if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  const auto* result = sherpa.SherpaOnnxOfflineSpeakerDiarizationProcess(
      diarization_, samples.data(), static_cast<std::int32_t>(samples.size()));
  if (!result) return std::nullopt;
  const auto count = sherpa.SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
  const auto* sorted = sherpa.SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result);
  std::vector<SpeakerSegment> segments;
  for (std::int32_t index = 0; sorted && index < count; ++index) {
    const auto& segment = sorted[index];
    segments.push_back({segment.speaker, segment.start, segment.end});
  }
  // The sorted array and the result are released separately, each with its own function. The loop
  // has copied the values, so the returned vector does not depend on either.
  if (sorted) sherpa.SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
  sherpa.SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
  return segments;
}

} // namespace velmora
