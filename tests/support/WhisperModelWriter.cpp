#include "support/WhisperModelWriter.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {

namespace {

constexpr std::int32_t vocabulary = 51865; // multilingual
constexpr std::int32_t textTokens = 50257;
constexpr std::int32_t audioContext = 1500;
constexpr std::int32_t textContext = 448;
constexpr std::int32_t mels = 80;
constexpr std::int32_t fftBins = 201;
constexpr std::int32_t endOfText = 50257;
constexpr std::int32_t firstTimestamp = 50364; // 0.00; each next one 20 ms later
constexpr std::int32_t lastTimestamp = firstTimestamp + 1500;
constexpr std::int32_t firstWindowToken = 1000;
// The prompt (start, language, task) fills the decoder's first three places.
constexpr std::int32_t promptLength = 3;
// Large enough that the place decides the next token by far.
constexpr float placeWeight = 10;

using Values = std::function<std::optional<float>(std::int64_t)>;

class ModelFile {
public:
  explicit ModelFile(const std::filesystem::path& path) : out_(path, std::ios::binary) {}

  template <typename T> void put(T value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
  void put(const std::string& text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }

  // Layer norms start as the identity, everything else small and random,
  // unless `value` says otherwise for an index. Matrices are 16-bit floats,
  // as in a model of the file type 1.
  void tensor(const std::string& name, const std::vector<std::int32_t>& shape, const Values& value = {}) {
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
    const bool norm = name.find("ln") != std::string::npos;
    const bool bias = name.ends_with(".bias");
    std::string data(static_cast<std::size_t>(count) * (half ? 2 : 4), '\0');
    char* at = data.data();
    for (std::int64_t index = 0; index < count; ++index) {
      const auto given = value ? value(index) : std::nullopt;
      const float number = given ? *given : norm ? (bias ? 0.0f : 1.0f) : random();
      if (half) {
        const auto bits = toHalf(number);
        std::memcpy(at, &bits, sizeof bits);
        at += sizeof bits;
      } else {
        std::memcpy(at, &number, sizeof number);
        at += sizeof number;
      }
    }
    put(data);
  }

  void close(const std::filesystem::path& path) {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }

private:
  // Small values only: no rounding, subnormals become zero.
  static std::uint16_t toHalf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) return sign;
    if (exponent >= 31) return sign | 0x7c00;
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits & 0x7fffff) >> 13));
  }

  float random() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24) - 0.5f) * 0.1f;
  }

  std::ofstream out_;
  std::uint64_t state_ = 17;
};

const Values zero = [](std::int64_t) { return 0.0f; };

// `silentOutput`: the block adds nothing to the stream it reads.
void writeBlock(ModelFile& file, const std::string& prefix, std::int32_t width, bool cross,
                bool silentOutput) {
  const Values output = silentOutput ? zero : Values{};
  const auto attention = [&](const std::string& name) {
    file.tensor(prefix + name + "_ln.weight", {width});
    file.tensor(prefix + name + "_ln.bias", {width});
    file.tensor(prefix + name + ".query.weight", {width, width});
    file.tensor(prefix + name + ".query.bias", {width});
    file.tensor(prefix + name + ".key.weight", {width, width});
    file.tensor(prefix + name + ".value.weight", {width, width});
    file.tensor(prefix + name + ".value.bias", {width});
    file.tensor(prefix + name + ".out.weight", {width, width}, output);
    file.tensor(prefix + name + ".out.bias", {width}, output);
  };
  file.tensor(prefix + "mlp_ln.weight", {width});
  file.tensor(prefix + "mlp_ln.bias", {width});
  file.tensor(prefix + "mlp.0.weight", {width, 4 * width});
  file.tensor(prefix + "mlp.0.bias", {4 * width});
  file.tensor(prefix + "mlp.2.weight", {4 * width, width}, output);
  file.tensor(prefix + "mlp.2.bias", {width}, output);
  attention("attn");
  if (cross) attention("cross_attn");
}

// The token the decoder chooses after the given place.
std::int32_t tokenAfter(std::int32_t place, int tokensPerWindow) {
  const auto step = place - (promptLength - 1);
  if (step == 0) return firstTimestamp;
  if (step <= tokensPerWindow) return firstWindowToken + step - 1;
  if (step == tokensPerWindow + 1) return lastTimestamp;
  return endOfText;
}

} // namespace

std::string whisperModelToken(int k) { return fmt::format(" w{}", firstWindowToken + k); }

void writeWhisperModel(const std::filesystem::path& path, const WhisperModelShape& shape,
                       int tokensPerWindow) {
  const auto width = shape.textWidth;
  const auto places = promptLength + tokensPerWindow + 2;
  if (tokensPerWindow < 1 || places >= width) throw std::invalid_argument("too many tokens per window");

  ModelFile file(path);
  file.put(std::uint32_t{0x67676d6c}); // "ggml"
  for (const auto value : {vocabulary, audioContext, shape.audioWidth, shape.audioHeads, shape.audioLayers,
                           textContext, width, shape.textHeads, shape.textLayers, mels, 1}) {
    file.put(std::int32_t{value});
  }
  file.put(mels);
  file.put(fftBins);
  for (int index = 0; index < mels * fftBins; ++index) file.put(0.01f);
  // Text tokens only; whisper.cpp names the special ones itself, and looks
  // up a few by their text where it suppresses blanks and symbols.
  const std::map<int, std::string> lookedUp{{220, " "}, {532, " -"}, {705, " '"}};
  file.put(textTokens);
  for (int token = 0; token < textTokens; ++token) {
    const auto known = lookedUp.find(token);
    const auto text = known != lookedUp.end() ? known->second : fmt::format(" w{}", token);
    file.put(static_cast<std::uint32_t>(text.size()));
    file.put(text);
  }

  const auto audioWidth = shape.audioWidth;
  file.tensor("encoder.positional_embedding", {audioWidth, audioContext});
  file.tensor("encoder.conv1.weight", {3, mels, audioWidth});
  file.tensor("encoder.conv1.bias", {1, audioWidth});
  file.tensor("encoder.conv2.weight", {3, audioWidth, audioWidth});
  file.tensor("encoder.conv2.bias", {1, audioWidth});
  file.tensor("encoder.ln_post.weight", {audioWidth});
  file.tensor("encoder.ln_post.bias", {audioWidth});
  for (int layer = 0; layer < shape.audioLayers; ++layer) {
    writeBlock(file, fmt::format("encoder.blocks.{}.", layer), audioWidth, false, false);
  }

  // The decoder's blocks add nothing, so its last state is the norm of the
  // place's embedding (one large value on the place's own dimension) plus
  // the previous token's. Each token to choose has its one value on the
  // dimension of the place it follows, so that place picks it.
  file.tensor("decoder.positional_embedding", {width, textContext}, [&](std::int64_t index) {
    const auto place = index / width;
    return place < places && index % width == place ? placeWeight : 0.0f;
  });
  file.tensor("decoder.token_embedding.weight", {width, vocabulary}, [&](std::int64_t index) {
    const auto token = static_cast<std::int32_t>(index / width);
    const auto place = static_cast<std::int32_t>(index % width);
    return place >= promptLength - 1 && place < places && tokenAfter(place, tokensPerWindow) == token ? 1.0f
                                                                                                      : 0.0f;
  });
  file.tensor("decoder.ln.weight", {width});
  file.tensor("decoder.ln.bias", {width});
  for (int layer = 0; layer < shape.textLayers; ++layer) {
    writeBlock(file, fmt::format("decoder.blocks.{}.", layer), width, true, true);
  }
  file.close(path);
}

} // namespace velmora::test
