/*
 * Turns a model id into the repositories, file names and local paths that belong to it, without
 * touching disk or network. forModel() checks the id and only then calls the private constructor,
 * which builds the recogniser's folder and the four sources. The check has to come first because
 * the id becomes part of paths. Only the recogniser's source depends on the id; the three speaker
 * sources are the same for each model.
 */
#include "core/speech/SpeechModelLayout.h"

#include "core/foundation/Unicode.h"

#include <algorithm>
#include <array>
#include <map>

namespace velmora {

namespace {

constexpr std::string_view recognizerRepo = "ggerganov/whisper.cpp";
constexpr std::string_view segmentationRepo = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
constexpr std::string_view segmentationFile = "model.onnx";
constexpr std::string_view segmentationFolder = "pyannote-segmentation-3-0";
constexpr std::string_view embeddingRepo = "csukuangfj/speaker-embedding-models";
constexpr std::string_view embeddingFile = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";
constexpr std::string_view embeddingFolder = "speaker-embedding";
constexpr std::string_view voiceActivityRepo = "onnx-community/silero-vad";
constexpr std::string_view voiceActivityRepoFolder = "onnx";
constexpr std::string_view voiceActivityFile = "model.onnx";
constexpr std::string_view voiceActivityFolder = "silero-vad";

// Longer names stand before the shorter ones they begin with.
constexpr std::array<std::string_view, 11> families{"large-v3", "large-v2", "large", "medium.en",
                                                    "medium",   "small.en", "small", "base.en",
                                                    "base",     "tiny.en",  "tiny"};

// Compares the beginning only, with case: "large-v3-turbo-q8_0" passes through "large-v3", "Large"
// does not pass.
bool hasFamily(std::string_view modelID) {
  return std::ranges::any_of(families, [&](std::string_view family) { return modelID.starts_with(family); });
}

// Letters of any script pass, but a slash, backslash, colon or space does not, so an accepted id
// stays a single path component.
bool isIdScalar(char32_t scalar) {
  using Group = Unicode::GeneralCategoryGroup;
  const auto group = Unicode::generalCategoryGroup(scalar);
  return group == Group::letter || group == Group::mark || group == Group::number || scalar == U'.' ||
         scalar == U'_' || scalar == U'-';
}

bool isAcceptedId(std::string_view modelID) {
  // The empty test must stand first, since front() on an empty view is undefined.
  if (modelID.empty() || modelID.front() == '.') return false;
  return std::ranges::all_of(Unicode::scalars(modelID), isIdScalar) && hasFamily(modelID);
}

// The ids the settings offer name models converted for another recogniser;
// each stands for the whisper.cpp file of the same model and speed. Any other
// id is taken as the name of a whisper.cpp file.
std::string ggmlName(const std::string& modelID) {
  static const std::map<std::string, std::string, std::less<>> catalogue{
      {"large-v3-v20240930_turbo", "large-v3-turbo"},
      {"large-v3-v20240930_turbo_632MB", "large-v3-turbo-q5_0"},
      {"large-v3-v20240930", "large-v3"},
      {"large-v3-v20240930_626MB", "large-v3-q5_0"},
      {"large-v3_turbo", "large-v3-turbo"},
      {"large-v2_turbo", "large-v2-q5_0"},
  };
  // The whole id is looked up, so "large-v3-v20240930_turbo_632MB" is not caught by the shorter
  // entry it begins with. "large-v2_turbo" gives "ggml-large-v2-q5_0.bin"; "medium.en" is not in
  // the table and gives "ggml-medium.en.bin".
  const auto found = catalogue.find(modelID);
  return "ggml-" + (found == catalogue.end() ? modelID : found->second) + ".bin";
}

std::string inSpeakerFolder(std::string_view name) {
  return std::string(SpeechModelLayout::speakerFolder) + "/" + std::string(name);
}

} // namespace

const std::string& SpeechModelLayout::segmentationModel() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string path = inSpeakerFolder(segmentationFolder) + "/" + std::string(segmentationFile);
  return path;
}

const std::string& SpeechModelLayout::embeddingModel() {
  static const std::string path = inSpeakerFolder(embeddingFolder) + "/" + std::string(embeddingFile);
  return path;
}

const std::string& SpeechModelLayout::voiceActivityModel() {
  static const std::string path = inSpeakerFolder(voiceActivityFolder) + "/" + std::string(voiceActivityFile);
  return path;
}

std::optional<SpeechModelLayout> SpeechModelLayout::forModel(std::string_view modelID) {
  if (!isAcceptedId(modelID)) return std::nullopt;
  return SpeechModelLayout(std::string(modelID));
}

// The folder is made from the member modelID_, as the parameter has been moved from by then. This
// relies on the header declaring modelID_ before whisperFolder_, because members are initialised
// in the order of declaration.
SpeechModelLayout::SpeechModelLayout(std::string modelID)
    : modelID_(std::move(modelID)), whisperFolder_("whisper/" + modelID_) {
  // Segmentation and voice activity both name their file "model.onnx", so each needs its own local
  // folder. Voice activity alone sets a repository folder, which is not repeated locally:
  // "onnx/model.onnx" lands as "sherpa-onnx/silero-vad/model.onnx".
  sources_ = {
      {std::string(recognizerRepo), "", std::set<std::string>{ggmlName(modelID_)}, whisperFolder_},
      {std::string(segmentationRepo), "", std::set<std::string>{std::string(segmentationFile)},
       inSpeakerFolder(segmentationFolder)},
      {std::string(embeddingRepo), "", std::set<std::string>{std::string(embeddingFile)},
       inSpeakerFolder(embeddingFolder)},
      {std::string(voiceActivityRepo), std::string(voiceActivityRepoFolder),
       std::set<std::string>{std::string(voiceActivityFile)}, inSpeakerFolder(voiceActivityFolder)},
  };
}

// Must use the same folder and name as the first source, or the recogniser would look where no
// download puts the file. For "tiny" it is "whisper/tiny/ggml-tiny.bin".
std::string SpeechModelLayout::recognizerModel() const { return whisperFolder_ + "/" + ggmlName(modelID_); }

} // namespace velmora
