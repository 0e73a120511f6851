// Times the on-device engine against whisper.cpp's own command-line program
// on the same spoken audio with the same model. The engine also finds voice
// activity and speakers; the program only recognises.
//
// The models cannot be made here: VELMORA_SPEECH_MODELS names a models folder
// with a downloaded model, VELMORA_SPEECH_MODEL its id ("tiny" when unset).

#include "core/foundation/ProgressReporter.h"
#include "core/speech/SpeechModelFolder.h"
#include "speech/WhisperEngine.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

template <typename Run> double seconds(Run run) {
  const auto started = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

int main() {
  using namespace velmora;
  const char* folder = std::getenv("VELMORA_SPEECH_MODELS");
  if (!folder) {
    fmt::print(
        "VELMORA_SPEECH_MODELS does not name a models folder with a downloaded model: nothing to time\n");
    return 0;
  }
  const char* id = std::getenv("VELMORA_SPEECH_MODEL");
  const std::string modelID = id ? id : "tiny";
  const SpeechModelFolder models{folder};
  const auto layout = SpeechModelLayout::forModel(modelID);
  if (!layout || models.state(*layout) != SpeechModelFiles::State::ready()) {
    fmt::print("the model {} is not ready in {}: nothing to time\n", modelID, folder);
    return 0;
  }

  test::TempDir dir;
  const auto spoken = dir / "spoken.wav";
  const auto audio = dir / "speech.wav";
  std::string text;
  for (int sentence = 0; sentence < 20; ++sentence) {
    text += "The quick brown fox jumps over the lazy dog, and then it rests for a while. ";
  }
  test::runTool("espeak-ng", {"-w", spoken.string(), text});
  test::runTool("sox", {spoken.string(), "-r", "16000", "-c", "1", "-b", "16", audio.string()});

  WhisperEngine engine{models};
  const TranscribeRequest request{.model = modelID, .language = "en"};
  const double ours = seconds([&] { engine.transcribe(audio, request, ProgressReporter::none()); });
  const double theirs = seconds([&] {
    test::runTool(VELMORA_WHISPER_CLI, {"-m", models.url(layout->recognizerModel()).string(), "-f",
                                        audio.string(), "-l", "en", "-nt", "-np"});
  });
  fmt::print("engine {:.2f} s, whisper-cli {:.2f} s\n", ours, theirs);
  fmt::print("ratio {:.3f}\n", ours / theirs);
  return 0;
}
