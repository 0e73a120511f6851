#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Everything that belongs to one on-device speech model: where its files lie
// under the models folder, the name of its file list, and the model-hub
// sources they come from. A pure value made from a model id.
//
// The recogniser is whisper.cpp, the diarizer sherpa-onnx. Their models on
// the Hugging Face hub (sizes as published when this was written, rounded;
// the hub's listing gives the exact sizes at download time):
//
//   recogniser  ggerganov/whisper.cpp, one file at the root: "ggml-" + name + ".bin"
//     large-v3-v20240930_turbo, large-v3_turbo  ggml-large-v3-turbo.bin       1.62 GB
//     large-v3-v20240930_turbo_632MB            ggml-large-v3-turbo-q5_0.bin  0.57 GB
//     large-v3-v20240930, large-v3              ggml-large-v3.bin             3.10 GB
//     large-v3-v20240930_626MB                  ggml-large-v3-q5_0.bin        1.08 GB
//     large-v2_turbo                            ggml-large-v2-q5_0.bin        1.08 GB
//     large-v2                                  ggml-large-v2.bin             3.09 GB
//     medium, small, base, tiny                 ggml-<id>.bin  1.53 GB, 0.49 GB, 0.15 GB, 0.08 GB
//     any other id                              ggml-<id>.bin (for example medium.en, large-v3-turbo-q8_0)
//   segmentation  csukuangfj/sherpa-onnx-pyannote-segmentation-3-0: model.onnx            0.006 GB
//   embedding     csukuangfj/speaker-embedding-models:
//                 3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx              0.04 GB
//   voice activity  onnx-community/silero-vad: onnx/model.onnx (Silero VAD 5)           0.002 GB
//
// whisper.cpp files carry their own vocabulary, so no tokenizer is fetched;
// sherpa-onnx clusters speakers without a model of its own. The recogniser
// is fed the stretches of speech that sherpa-onnx's voice-activity model finds.
class SpeechModelLayout {
public:
  // One download source: the files under `folder` of a hub repository (only
  // those named in `only`, by their path relative to `folder`, when given)
  // land under `local`, relative to the models folder, at the same relative path.
  struct Source {
    // "owner/name".
    std::string repo;
    // Inside the repository, without leading or trailing "/"; empty for the root.
    std::string folder;
    std::optional<std::set<std::string>> only;
    std::string local;

    bool operator==(const Source&) const = default;
  };

  // The diarizer's folder directly under the models folder; every model shares it.
  static constexpr std::string_view speakerFolder = "sherpa-onnx";
  // The diarizer's models, relative to the models folder.
  static const std::string& segmentationModel();
  static const std::string& embeddingModel();
  static const std::string& voiceActivityModel();

  // None when the id is empty, begins with ".", holds anything but letters,
  // marks, digits, ".", "_" and "-", or begins with no Whisper family name.
  static std::optional<SpeechModelLayout> forModel(std::string_view modelID);

  const std::string& modelID() const { return modelID_; }
  // "whisper/" + the model id.
  const std::string& whisperFolder() const { return whisperFolder_; }
  // The recogniser's model file, relative to the models folder.
  std::string recognizerModel() const;
  // Recogniser, segmentation, embedding, voice activity, in this order.
  const std::vector<Source>& sources() const { return sources_; }
  static constexpr std::string_view listSuffix = ".files.json";
  // The model id + ".files.json", directly in the models folder.
  std::string listFile() const { return modelID_ + std::string(listSuffix); }

  bool operator==(const SpeechModelLayout&) const = default;

private:
  explicit SpeechModelLayout(std::string modelID);

  std::string modelID_;
  std::string whisperFolder_;
  std::vector<Source> sources_;
};

} // namespace velmora
