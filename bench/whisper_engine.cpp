// Times the on-device recogniser (voice activity, then whisper.cpp as this
// program ships it: every processor variant, the best chosen at run time)
// against whisper.cpp's command-line program from the same source built for
// this machine only (GGML_NATIVE), on the same audio and model with the same
// decoding parameters, on one thread and on the recogniser's default count.
//
// The models: files written here with random weights and the dimensions of
// "base" and "small", whose every 30-second window decodes the same tokens in
// both programs (inference costs the same whatever the weights' values), and
// the real model of a models folder when VELMORA_SPEECH_MODELS names one
// (VELMORA_SPEECH_MODEL its id, "base" when unset).
//
// The reference is built by the target whisper_native_cli, outside the
// default build. Processor time decides (the machine is shared); the ratio
// is the largest of the runs.

#include "core/speech/SpeechModelFolder.h"
#include "ondevice/WhisperRecognizer.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;

constexpr int tokensPerWindow = 100;
constexpr int rounds = 3;

struct Cost {
  double wall = 0;
  double processor = 0;
};

// This process's and its finished children's: the reference runs as a
// child, the recogniser in process and its model checks in children.
double processorSeconds() {
  const auto seconds = [](int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto of = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return of(usage.ru_utime) + of(usage.ru_stime);
  };
  return seconds(RUSAGE_SELF) + seconds(RUSAGE_CHILDREN);
}

// The cheapest of a few rounds of each, taken in turns so that both meet
// the same load of a shared machine.
template <typename Ours, typename Theirs> std::pair<Cost, Cost> measure(Ours ours, Theirs theirs) {
  Cost bestOurs{1e300, 1e300};
  Cost bestTheirs{1e300, 1e300};
  const auto time = [](Cost& best, const auto& run) {
    const double processorBefore = processorSeconds();
    const auto started = std::chrono::steady_clock::now();
    run();
    best.wall = std::min(best.wall,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    best.processor = std::min(best.processor, processorSeconds() - processorBefore);
  };
  for (int round = 0; round < rounds; ++round) {
    time(bestOurs, ours);
    time(bestTheirs, theirs);
  }
  return {bestOurs, bestTheirs};
}

std::vector<float> readSamples(const std::filesystem::path& wav, const std::filesystem::path& scratch) {
  const auto raw = scratch / "samples.f32";
  test::runTool("sox", {wav.string(), "-t", "f32", raw.string()});
  const auto bytes = test::readFile(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// About 55 s of continuous speech: two windows for either program.
std::filesystem::path writeSpeech(const std::filesystem::path& dir) {
  std::string text;
  for (int sentence = 0; sentence < 12; ++sentence) {
    text += "The quick brown fox jumps over the lazy dog, and then it rests for a while. ";
  }
  const auto spoken = dir / "spoken.wav";
  const auto audio = dir / "speech.wav";
  test::runTool("espeak-ng", {"-s", "190", "-w", spoken.string(), text});
  test::runTool("sox",
                {spoken.string(), "-r", "16000", "-c", "1", "-b", "16", audio.string(), "trim", "0", "55"});
  return audio;
}

class Comparison {
public:
  Comparison(std::filesystem::path audio, std::filesystem::path scratch)
      : audio_(std::move(audio)), scratch_(std::move(scratch)), samples_(readSamples(audio_, scratch_)) {}

  void run(const std::string& name, const std::filesystem::path& model, int threads) {
    std::size_t words = 0;
    std::string output;
    const auto [ours, theirs] = measure(
        [&] {
          const auto recognizer = WhisperRecognizer::load(model, VELMORA_SILERO_VAD_MODEL, threads);
          if (!recognizer) throw std::runtime_error("the recogniser cannot load " + model.string());
          const auto recognition = recognizer->recognize(samples_, "en", {});
          if (!recognition) throw std::runtime_error("the recogniser failed");
          words = recognition->words.size();
        },
        [&] { output = test::runTool(VELMORA_NATIVE_WHISPER_CLI, referenceArguments(model, threads)); });
    const double ratio = ours.processor / theirs.processor;
    fmt::print("{}, {} thread{}: recogniser {:.2f} s ({:.2f} s processor, {} words), "
               "whisper-cli {:.2f} s ({:.2f} s processor, {} words): {:.3f}\n",
               name, threads, threads == 1 ? "" : "s", ours.wall, ours.processor, words, theirs.wall,
               theirs.processor, countWords(output), ratio);
    worst_ = std::max(worst_, ratio);
  }

  double worst() const { return worst_; }

private:
  // The recogniser's decoding parameters as the program's options: no
  // previous text as prompt, token times, five candidates when sampling,
  // the same fallback and thresholds, processor only.
  std::vector<std::string> referenceArguments(const std::filesystem::path& model, int threads) const {
    // Greedy (its default is a beam search of five), token times (-ml).
    return {"-m",   model.string(),
            "-f",   audio_.string(),
            "-l",   "en",
            "-t",   std::to_string(threads),
            "-mc",  "0",
            "-bs",  "1",
            "-bo",  "5",
            "-tp",  "0.0",
            "-tpi", "0.2",
            "-et",  "2.4",
            "-lpt", "-1.0",
            "-nth", "0.6",
            "-ng",  "-np",
            "-ml",  "1"};
  }

  // The written models' tokens are " w" and a number.
  static std::size_t countWords(const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find(" w"); at != std::string::npos; at = text.find(" w", at + 1)) ++count;
    return count;
  }

  std::filesystem::path audio_;
  std::filesystem::path scratch_;
  std::vector<float> samples_;
  double worst_ = 0;
};

} // namespace

int main() {
  if (!std::filesystem::exists(VELMORA_NATIVE_WHISPER_CLI)) {
    fmt::print("{} is missing: build the target whisper_native_cli first\n", VELMORA_NATIVE_WHISPER_CLI);
    return 1;
  }
  test::TempDir dir;
  Comparison comparison(writeSpeech(dir.path()), dir.path());
  const int defaultThreads = static_cast<int>(std::min(4u, std::thread::hardware_concurrency()));

  struct Shape {
    const char* name;
    test::WhisperModelShape shape;
  };
  for (const auto& [name, shape] :
       {Shape{"base", test::WhisperModelShape::base()}, Shape{"small", test::WhisperModelShape::small()}}) {
    const auto model = dir / fmt::format("{}.bin", name);
    test::writeWhisperModel(model, shape, tokensPerWindow);
    for (const int threads : {1, defaultThreads}) {
      comparison.run(fmt::format("{}-sized model", name), model, threads);
    }
    std::filesystem::remove(model);
  }

  if (const char* folder = std::getenv("VELMORA_SPEECH_MODELS")) {
    const char* id = std::getenv("VELMORA_SPEECH_MODEL");
    const std::string modelID = id ? id : "base";
    const SpeechModelFolder models{folder};
    const auto layout = SpeechModelLayout::forModel(modelID);
    if (layout && std::filesystem::exists(models.url(layout->recognizerModel()))) {
      for (const int threads : {1, defaultThreads}) {
        comparison.run("model " + modelID, models.url(layout->recognizerModel()), threads);
      }
    } else {
      fmt::print("the model {} is not in {}: only the written models are timed\n", modelID, folder);
    }
  }
  fmt::print("ratio {:.3f}\n", comparison.worst());
  return 0;
}
