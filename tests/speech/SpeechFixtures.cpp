/*
 * Makes the inputs of the speech tests: a tiny whisper.cpp model, spoken audio and a complete
 * model folder. The model is streamed through ModelWriter in the order whisper.cpp reads it:
 * header numbers, mel filters, vocabulary, then the tensors, and check() has to come last to
 * report a failed write. Speech is made by espeak-ng, padded by sox and, for speechSamples,
 * converted to raw floats and read back. writeReadyModel places files as SpeechModelLayout names
 * them and then writes the list of their sizes.
 */
#include "SpeechFixtures.h"

#include "core/speech/SpeechModelFolder.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

namespace velmora::test {

namespace {

// Larger than textTokens by 1608: those ids have rows in the embedding but no text in the file.
constexpr std::int32_t vocabulary = 51865; // multilingual
constexpr std::int32_t textTokens = 50257;
constexpr std::int32_t audioContext = 1500;
constexpr std::int32_t textContext = 448;
constexpr std::int32_t width = 64;
constexpr std::int32_t heads = 2;
constexpr std::int32_t mels = 80;
constexpr std::int32_t fftBins = 201;
// Ids count from 0, so the text tokens end at 50256 and this is the first id after them.
constexpr std::int32_t endOfText = 50257;

// Writes numbers as they lie in memory, which gives the little-endian layout of ggml files on a
// little-endian machine.
class ModelWriter {
public:
  explicit ModelWriter(const std::filesystem::path& path) : out_(path, std::ios::binary) {}

  template <typename T> static void append(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <typename T> void put(T value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
  // Writes the bytes alone; the caller puts the length first where the format wants one. Pass a
  // std::string: a literal would pick the template above and write its pointer.
  void put(const std::string& text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }

  // Layer norms start as the identity, everything else small and random,
  // unless `value` says otherwise for an index. Matrices are 16-bit floats,
  // as in a model of the file type 1.
  void tensor(const std::string& name, std::vector<std::int32_t> shape,
              const std::function<std::optional<float>(std::int64_t)>& value = {}) {
    // Both conditions matter: the convolution biases have two dimensions but stay 32-bit, as do
    // the positional embeddings, whose names do not end in ".weight".
    const bool half = name.ends_with(".weight") && shape.size() > 1;
    put(static_cast<std::int32_t>(shape.size()));
    put(static_cast<std::int32_t>(name.size()));
    put(std::int32_t{half ? 1 : 0});
    std::int64_t count = 1;
    for (const auto extent : shape) {
      put(extent);
      count *= extent;
    }
    put(name);
    // Goes by the name alone, so any tensor with "ln" in its name gets the defaults of a layer
    // norm.
    const bool norm = name.find("ln") != std::string::npos;
    const bool bias = name.ends_with(".bias");
    std::string data;
    data.reserve(static_cast<std::size_t>(count) * (half ? 2 : 4));
    for (std::int64_t index = 0; index < count; ++index) {
      const auto given = value ? value(index) : std::nullopt;
      // The generator advances only for numbers that are really random, so giving a value for some
      // indexes changes the random numbers that follow.
      const float number = given ? *given : norm ? (bias ? 0.0f : 1.0f) : random();
      if (half) {
        append(data, toHalf(number));
      } else {
        append(data, number);
      }
    }
    put(data);
  }

  void check(const std::filesystem::path& path) {
    // Closing flushes the buffer, so a write that fails only at the end is noticed too. Earlier
    // failures stay set in the stream until this check.
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }

private:
  // Small values only: no rounding, subnormals become zero.
  static std::uint16_t toHalf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    // Moves the exponent from a bias of 127 to one of 15. For 0.2f the stored 124 becomes 12 and
    // the top ten mantissa bits are 0x266, which gives 0x3266, or about 0.19995.
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) return sign;
    // Too large for a half: becomes infinity with the same sign.
    if (exponent >= 31) return sign | 0x7c00;
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits & 0x7fffff) >> 13));
  }

  float random() {
    // A linear congruential generator that wraps at 64 bits. The seed is fixed, so each run writes
    // the same model. The top 24 bits, which a float holds exactly, are scaled to the range from
    // -0.05 up to, but not including, 0.05.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24) - 0.5f) * 0.1f;
  }

  std::ofstream out_;
  std::uint64_t state_ = 17;
};

// Writes one transformer layer under the names whisper.cpp looks up; `cross` adds the attention to
// the encoder's output that only a decoder layer has. Keys have no bias in whisper. The innermost
// extent comes first, so mlp.0 takes 64 values to 256 and mlp.2 brings them back to 64.
void writeBlock(ModelWriter& writer, const std::string& prefix, bool cross) {
  const auto attention = [&](const std::string& name) {
    writer.tensor(prefix + name + "_ln.weight", {width});
    writer.tensor(prefix + name + "_ln.bias", {width});
    writer.tensor(prefix + name + ".query.weight", {width, width});
    writer.tensor(prefix + name + ".query.bias", {width});
    writer.tensor(prefix + name + ".key.weight", {width, width});
    writer.tensor(prefix + name + ".value.weight", {width, width});
    writer.tensor(prefix + name + ".value.bias", {width});
    writer.tensor(prefix + name + ".out.weight", {width, width});
    writer.tensor(prefix + name + ".out.bias", {width});
  };
  writer.tensor(prefix + "mlp_ln.weight", {width});
  writer.tensor(prefix + "mlp_ln.bias", {width});
  writer.tensor(prefix + "mlp.0.weight", {width, 4 * width});
  writer.tensor(prefix + "mlp.0.bias", {4 * width});
  writer.tensor(prefix + "mlp.2.weight", {4 * width, width});
  writer.tensor(prefix + "mlp.2.bias", {width});
  attention("attn");
  if (cross) attention("cross_attn");
}

void placeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, bytes);
}

} // namespace

void writeTinyWhisperModel(const std::filesystem::path& path) {
  ModelWriter writer(path);
  writer.put(std::uint32_t{0x67676d6c}); // "ggml"
  // The order is fixed by the format: vocabulary, then context, width, heads and layers of the
  // encoder, the same four for the decoder, the mel bands and the file type. The file type 1 has
  // to agree with the 16-bit matrices that tensor() writes.
  for (const auto value :
       {vocabulary, audioContext, width, heads, 1, textContext, width, heads, 1, mels, 1}) {
    writer.put(std::int32_t{value});
  }
  writer.put(mels);
  writer.put(fftBins);
  // The filter matrix, 80 by 201, so 16080 equal weights.
  for (int index = 0; index < mels * fftBins; ++index) writer.put(0.01f);
  // Text tokens only; whisper.cpp names the special ones itself.
  writer.put(textTokens);
  for (int token = 0; token < textTokens; ++token) {
    const auto text = fmt::format(" w{}", token);
    writer.put(static_cast<std::uint32_t>(text.size()));
    writer.put(text);
  }
  writer.tensor("encoder.positional_embedding", {width, audioContext});
  writer.tensor("encoder.conv1.weight", {3, mels, width});
  writer.tensor("encoder.conv1.bias", {1, width});
  writer.tensor("encoder.conv2.weight", {3, width, width});
  writer.tensor("encoder.conv2.bias", {1, width});
  writer.tensor("encoder.ln_post.weight", {width});
  writer.tensor("encoder.ln_post.bias", {width});
  writeBlock(writer, "encoder.blocks.0.", false);
  writer.tensor("decoder.positional_embedding", {width, textContext});
  // The decoder's last state is its final norm's bias whatever the input, so
  // each token's logit is fixed by its own embedding: the end of text wins
  // as soon as whisper.cpp's rules allow it, and decoding ends at once.
  writer.tensor("decoder.token_embedding.weight", {width, vocabulary}, [](std::int64_t index) {
    // The innermost extent is the width, so index / width is the token's row. The decoder's last
    // state is all ones, which makes a logit the sum of its row: about 64 * 0.2 = 12.8 for the end
    // of text, against at most 64 * 0.05 = 3.2 for any other token.
    return index / width == endOfText ? std::optional<float>(0.2f) : std::nullopt;
  });
  writer.tensor("decoder.ln.weight", {width}, [](std::int64_t) { return 0.0f; });
  writer.tensor("decoder.ln.bias", {width}, [](std::int64_t) { return 1.0f; });
  writeBlock(writer, "decoder.blocks.0.", true);
  writer.check(path);
}

void writeSpeech(const std::filesystem::path& path, const std::string& text, double pad) {
  // A name of its own beside the target, such as speech.espeak.wav for speech.wav, because sox
  // cannot read and write the same file.
  const auto spoken = path.parent_path() / (path.stem().string() + ".espeak.wav");
  runTool("espeak-ng", {"-w", spoken.string(), text});
  // Pads both ends with `pad` seconds of silence.
  runTool("sox", {spoken.string(), path.string(), "pad", fmt::format("{}", pad), fmt::format("{}", pad)});
  std::filesystem::remove(spoken);
}

std::vector<float> speechSamples(const std::filesystem::path& scratch, const std::string& text, double pad) {
  const auto wav = scratch / "speech.wav";
  const auto raw = scratch / "speech.f32";
  writeSpeech(wav, text, pad);
  // Resamples to 16 kHz mono and writes floats without a header, so the file's size alone gives
  // the count: one second is 64000 bytes, or 16000 samples. Each call overwrites the scratch files
  // of the call before.
  runTool("sox", {wav.string(), "-r", "16000", "-c", "1", "-t", "f32", raw.string()});
  const auto bytes = readFile(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

void writeReadyModel(const std::filesystem::path& root, const std::string& modelID, const ModelFiles& files) {
  const auto layout = SpeechModelLayout::forModel(modelID);
  // Thrown before anything is written, so an unknown model leaves no partial folder.
  if (!layout) throw std::invalid_argument("no layout for " + modelID);
  const SpeechModelFolder folder(root);
  SpeechModelFolder::FileList list{modelID, {}};
  const auto place = [&](const std::string& relative, const std::string& bytes) {
    placeFile(folder.url(relative), bytes);
    list.files[relative] = bytes.size();
  };
  place(layout->recognizerModel(), files.recognizer);
  place(SpeechModelLayout::segmentationModel(), files.segmentation);
  place(SpeechModelLayout::embeddingModel(), files.embedding);
  place(SpeechModelLayout::voiceActivityModel(),
        files.voiceActivity.empty() ? readFile(sileroModel) : files.voiceActivity);
  // Comes last because the list needs the size of each file placed above.
  folder.writeList(*layout, list);
}

} // namespace velmora::test
