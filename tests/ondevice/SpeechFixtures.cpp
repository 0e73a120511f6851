/*
 * Makes the inputs of the on-device speech tests: spoken audio, a tiny Whisper model and a models
 * folder that counts as ready. Audio comes from the command-line tools espeak-ng and sox, which
 * have to be installed; speechSamples builds on writeSpeech and converts its result.
 * writeReadyModel puts the files at the places of the layout, notes their sizes and writes the
 * list from them at the end.
 */
#include "SpeechFixtures.h"

#include "core/speech/SpeechModelFolder.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

namespace velmora::test {

namespace {

void placeFile(const std::filesystem::path& path, const std::string& bytes) {
  // The layout's paths may lie in subfolders, which have to exist before the file is written.
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, bytes);
}

} // namespace

void writeTinyWhisperModel(const std::filesystem::path& path) {
  writeWhisperModel(path, {}, tinyModelTokens);
}

void writeSpeech(const std::filesystem::path& path, const std::string& text, double pad) {
  // sox needs an input separate from its output, so speech.wav is first spoken into
  // speech.espeak.wav beside it.
  const auto spoken = path.parent_path() / (path.stem().string() + ".espeak.wav");
  runTool("espeak-ng", {"-w", spoken.string(), text});
  runTool("sox", {spoken.string(), path.string(), "pad", fmt::format("{}", pad), fmt::format("{}", pad)});
  // Leaves just the requested file, which matters to tests that compare whole folders.
  std::filesystem::remove(spoken);
}

std::vector<float> speechSamples(const std::filesystem::path& scratch, const std::string& text, double pad) {
  const auto wav = scratch / "speech.wav";
  const auto raw = scratch / "speech.f32";
  writeSpeech(wav, text, pad);
  // Writes 32-bit floats without a header, so the file's bytes are the samples themselves.
  runTool("sox", {wav.string(), "-r", "16000", "-c", "1", "-t", "f32", raw.string()});
  const auto bytes = readFile(raw);
  // The division drops an incomplete last sample; 64,000 bytes give 16,000 samples, one second of
  // audio.
  std::vector<float> samples(bytes.size() / sizeof(float));
  // Copying the bytes avoids reading a char buffer through a float pointer, which the language
  // does not allow.
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

void writeReadyModel(const std::filesystem::path& root, const std::string& modelID, const ModelFiles& files) {
  const auto layout = SpeechModelLayout::forModel(modelID);
  // Thrown before a file is written, so an unknown id leaves no partial folder.
  if (!layout) throw std::invalid_argument("no layout for " + modelID);
  const SpeechModelFolder folder(root);
  SpeechModelFolder::FileList list{modelID, {}};
  // Writes the file and records its size in one step, so that the list cannot disagree with what
  // was placed. A test that wants an incomplete model has to overwrite a file afterwards.
  const auto place = [&](const std::string& relative, const std::string& bytes) {
    placeFile(folder.url(relative), bytes);
    list.files[relative] = bytes.size();
  };
  // Of the four places, this one alone depends on the model; the other three are static and
  // shared.
  place(layout->recognizerModel(), files.recognizer);
  place(SpeechModelLayout::segmentationModel(), files.segmentation);
  place(SpeechModelLayout::embeddingModel(), files.embedding);
  place(SpeechModelLayout::voiceActivityModel(),
        files.voiceActivity.empty() ? readFile(sileroModel) : files.voiceActivity);
  // Comes last because the list needs the sizes of all the files placed above.
  folder.writeList(*layout, list);
}

} // namespace velmora::test
