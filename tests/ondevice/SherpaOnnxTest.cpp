/*
 * Checks that the declared sherpa-onnx structures match the library that is loaded. The
 * configurations are filled with recognisable values and passed to the library with models that do
 * not exist, so nothing is created, but the library prints what it read. standardError catches
 * that text by redirecting the file descriptor itself, and the tests search it for the expected
 * line.
 */
#include "ondevice/SherpaOnnxLibrary.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

// What the library writes to standard error while `run` runs.
template <typename Run> std::string standardError(const std::filesystem::path& file, Run run) {
  // Text still buffered belongs to the old target and would otherwise end up in the file.
  std::fflush(stderr);
  // Keeps the real standard error open under another number, so it can be put back afterwards.
  const int saved = dup(STDERR_FILENO);
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // From here descriptor 2 is the file, so output is caught whether it comes through C stdio, C++
  // streams or a direct write. The first descriptor is then no longer needed.
  dup2(out, STDERR_FILENO);
  close(out);
  run();
  // Pushes buffered output into the file before the descriptor is switched back; later it would go
  // to the real standard error. The restoring depends on run returning normally.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return test::readFile(file);
}

TEST(SherpaOnnxTest, IsTheVersionDeclared) {
  // Structure layouts may change between releases, so the exact version is required; after an
  // upgrade the declarations need comparing again.
  EXPECT_STREQ(SherpaOnnxLibrary::loaded().SherpaOnnxGetVersionStr(), "1.13.8");
}

// With debugging on, the library prints the configuration it read from our
// structures: every field lands where these declarations put it.
TEST(SherpaOnnxTest, ConfigurationsRoundTrip) {
  test::TempDir dir;
  // The braces zero the fields not set below; embedding.debug, for one, stays 0 and is expected as
  // debug=False.
  SherpaOnnxOfflineSpeakerDiarizationConfig diarization{};
  diarization.segmentation.pyannote.model = "/missing/segmentation.onnx";
  // The fractions used here, such as 0.25, 0.625 and 0.125, are exact in binary, so they print
  // without rounding. Similar fields get different values, for example 4 and 2 threads, so that a
  // swapped pair would show.
  diarization.segmentation.pyannote.window_shift_ratio = 0.25f;
  diarization.segmentation.num_threads = 4;
  diarization.segmentation.debug = 1;
  diarization.segmentation.provider = "cpu";
  diarization.embedding.model = "/missing/embedding.onnx";
  diarization.embedding.num_threads = 2;
  diarization.embedding.provider = "cpu";
  // Filled by position, and expected back as num_clusters=3, threshold=0.75 and
  // compute_confidence=True.
  diarization.clustering = {3, 0.75f, 1};
  diarization.min_duration_on = 0.125f;
  diarization.min_duration_off = 0.625f;
  const auto diarizationEcho = standardError(dir / "diarization.txt", [&] {
    EXPECT_EQ(SherpaOnnxLibrary::loaded().SherpaOnnxCreateOfflineSpeakerDiarization(&diarization), nullptr)
        << "the models are missing";
  });
  // Searched for rather than compared whole, because the library may print more than the
  // configuration.
  EXPECT_NE(
      diarizationEcho.find(
          "OfflineSpeakerDiarizationConfig(segmentation=OfflineSpeakerSegmentationModelConfig("
          "pyannote=OfflineSpeakerSegmentationPyannoteModelConfig(model=\"/missing/segmentation.onnx\", "
          "window_shift_ratio=0.25), num_threads=4, debug=True, provider=\"cpu\"), "
          "embedding=SpeakerEmbeddingExtractorConfig(model=\"/missing/embedding.onnx\", num_threads=2, "
          "debug=False, provider=\"cpu\"), clustering=FastClusteringConfig(num_clusters=3, threshold=0.75, "
          "compute_confidence=True), min_duration_on=0.125, min_duration_off=0.625)"),
      std::string::npos)
      << diarizationEcho;

  SherpaOnnxVadModelConfig voiceActivity{};
  // Filled by position, in the order of the declaration: the window size 512 comes before the
  // maximum duration 20.5, although the library prints them the other way round. The
  // neg_threshold=-1 in its output is not set here.
  voiceActivity.silero_vad = {"/missing/silero.onnx", 0.375f, 0.25f, 0.125f, 512, 20.5f};
  voiceActivity.sample_rate = 16000;
  voiceActivity.num_threads = 1;
  voiceActivity.provider = "cpu";
  voiceActivity.debug = 1;
  // Values unlike those of silero_vad, so that one block read in place of the other cannot pass.
  voiceActivity.ten_vad = {"", 0.625f, 0.75f, 0.875f, 256, 12.5f};
  const auto voiceActivityEcho = standardError(dir / "vad.txt", [&] {
    EXPECT_EQ(SherpaOnnxLibrary::loaded().SherpaOnnxCreateVoiceActivityDetector(&voiceActivity, 30), nullptr)
        << "the model is missing";
  });
  EXPECT_NE(
      voiceActivityEcho.find("VadModelConfig(silero_vad=SileroVadModelConfig(model=\"/missing/silero.onnx\", "
                             "threshold=0.375, min_silence_duration=0.25, min_speech_duration=0.125, "
                             "max_speech_duration=20.5, window_size=512, neg_threshold=-1), "
                             "ten_vad=TenVadModelConfig(model=\"\", threshold=0.625, "
                             "min_silence_duration=0.75, min_speech_duration=0.875, "
                             "max_speech_duration=12.5, window_size=256), sample_rate=16000, "
                             "num_threads=1, provider=\"cpu\", debug=True)"),
      std::string::npos)
      << voiceActivityEcho;
}

} // namespace
} // namespace velmora
