/*
 * Walks a model file from front to back and decides whether its layout is sound, without reading
 * the weights. The hyper-parameters come first, because the rest is checked against them: they fix
 * the filter size, the vocabulary limit and, with the weight type, the full table of expected
 * tensors. Each tensor header read from the file must match an entry, which is then removed. The
 * file passes when the table is empty exactly at the end of the file. Reader keeps the count of
 * bytes left, so parts must be read in file order.
 */
#include "ondevice/WhisperModelFile.h"

#include "ondevice/WhisperLibrary.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace velmora::WhisperModelFile {

namespace {

constexpr std::uint32_t magic = 0x67676d6c; // "ggml"
// Whisper's vocabularies: English only, multilingual, and that of large-v3.
constexpr std::int32_t fewestTokens = 51864;
constexpr std::int32_t mostTokens = 51866;
constexpr std::int32_t audioContext = 1500;
constexpr std::int32_t textContext = 448;
constexpr std::int32_t fftBins = 201;
// With this limit the largest expected tensors stay within the 32-bit element count that
// readTensor allows: 4 * 4096 * 4096 is 67,108,864, and 4096 * 51866 is 212,443,136.
constexpr std::int32_t widest = 4096;
constexpr std::int32_t deepest = 64;
constexpr std::int32_t longestName = 128;

using Shape = std::array<std::int64_t, 4>;

// Extents a tensor does not use are 1, so shapes can be compared whole.
struct Tensor {
  Shape shape;
  ggml_type type;
};

// The members stand in file order, as readHyperparameters fills them by position.
struct Hyperparameters {
  std::int32_t tokens, audioContext, audioWidth, audioHeads, audioLayers, textContext, textWidth, textHeads,
      textLayers, mels, fileType;
};

// Reads the file front to back, each read checked against what is left.
class Reader {
public:
  explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file that cannot be opened or measured counts as empty, so the first read fails and no
    // separate error is needed.
    left_ = error || !in_ ? 0 : size;
  }

  // Takes the bytes as they stand, in the byte order of this machine.
  template <typename T> std::optional<T> read() {
    T value{};
    if (!take(sizeof value)) return std::nullopt;
    in_.read(reinterpret_cast<char*>(&value), sizeof value);
    if (!in_) return std::nullopt;
    return value;
  }

  std::optional<std::string> text(std::size_t length) {
    // Checked before the string is allocated, so a false length cannot claim more memory than the
    // file has bytes.
    if (!take(length)) return std::nullopt;
    std::string value(length, '\0');
    in_.read(value.data(), static_cast<std::streamsize>(length));
    if (!in_) return std::nullopt;
    return value;
  }

  bool skip(std::uint64_t bytes) {
    // Seeking past the end of a file need not fail, so this check is what keeps a skip inside it.
    if (!take(bytes)) return false;
    in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    return static_cast<bool>(in_);
  }

  bool atEnd() const { return left_ == 0; }

private:
  bool take(std::uint64_t bytes) {
    // Compared before subtracting, as the unsigned count would wrap round below zero.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

  std::ifstream in_;
  std::uint64_t left_ = 0;
};

// The weights' type of a file type, as ggml maps it; none for the types
// ggml does not know, on which it aborts.
std::optional<ggml_type> weightType(std::int32_t fileType) {
  static const std::map<std::int32_t, ggml_type> types{
      {GGML_FTYPE_ALL_F32, GGML_TYPE_F32},      {GGML_FTYPE_MOSTLY_F16, GGML_TYPE_F16},
      {GGML_FTYPE_MOSTLY_Q4_0, GGML_TYPE_Q4_0}, {GGML_FTYPE_MOSTLY_Q4_1, GGML_TYPE_Q4_1},
      {GGML_FTYPE_MOSTLY_Q8_0, GGML_TYPE_Q8_0}, {GGML_FTYPE_MOSTLY_Q5_0, GGML_TYPE_Q5_0},
      {GGML_FTYPE_MOSTLY_Q5_1, GGML_TYPE_Q5_1}, {GGML_FTYPE_MOSTLY_Q2_K, GGML_TYPE_Q2_K},
      {GGML_FTYPE_MOSTLY_Q3_K, GGML_TYPE_Q3_K}, {GGML_FTYPE_MOSTLY_Q4_K, GGML_TYPE_Q4_K},
      {GGML_FTYPE_MOSTLY_Q5_K, GGML_TYPE_Q5_K}, {GGML_FTYPE_MOSTLY_Q6_K, GGML_TYPE_Q6_K},
  };
  // The quotient of this division is the quantisation version and the remainder the type: with a
  // factor of 1000, 2008 gives 8, which is Q5_0.
  const auto found = types.find(fileType % GGML_QNT_VERSION_FACTOR);
  if (found == types.end()) return std::nullopt;
  return found->second;
}

std::optional<Hyperparameters> readHyperparameters(Reader& reader) {
  std::array<std::int32_t, 11> values{};
  for (auto& value : values) {
    const auto read = reader.read<std::int32_t>();
    if (!read) return std::nullopt;
    value = *read;
  }
  const Hyperparameters h{values[0], values[1], values[2], values[3], values[4], values[5],
                          values[6], values[7], values[8], values[9], values[10]};
  const auto layout = [](std::int32_t width, std::int32_t heads, std::int32_t layers) {
    // `heads > 0` must come before the remainder, which would otherwise divide by zero. A width of
    // 1280 passes with 20 heads and fails with 24.
    return width > 0 && width <= widest && heads > 0 && width % heads == 0 && layers > 0 && layers <= deepest;
  };
  const bool whisper = h.tokens >= fewestTokens && h.tokens <= mostTokens && h.audioContext == audioContext &&
                       h.textContext == textContext && h.audioWidth == h.textWidth &&
                       (h.mels == 80 || h.mels == 128) && layout(h.audioWidth, h.audioHeads, h.audioLayers) &&
                       layout(h.textWidth, h.textHeads, h.textLayers) && h.fileType >= 0;
  if (!whisper) return std::nullopt;
  return h;
}

std::map<std::string, Tensor> expectedTensors(const Hyperparameters& h, ggml_type weights) {
  // Convolutions are not quantised: they are F16 for every weight type but F32.
  const auto convolution = weights == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
  std::map<std::string, Tensor> tensors;
  const auto add = [&](const std::string& name, Shape shape, ggml_type type = GGML_TYPE_F32) {
    tensors[name] = {shape, type};
  };
  // Adds 15 tensors, or 24 with cross-attention. With four layers on each side the whole table
  // comes to 11 + 4 * 15 + 4 * 24 = 167.
  const auto block = [&](const std::string& prefix, std::int64_t width, bool cross) {
    const auto attention = [&](const std::string& name) {
      add(prefix + name + "_ln.weight", {width, 1, 1, 1});
      add(prefix + name + "_ln.bias", {width, 1, 1, 1});
      for (const auto* matrix : {".query.weight", ".key.weight", ".value.weight", ".out.weight"}) {
        add(prefix + name + matrix, {width, width, 1, 1}, weights);
      }
      // The key matrix has no bias.
      for (const auto* bias : {".query.bias", ".value.bias", ".out.bias"})
        add(prefix + name + bias, {width, 1, 1, 1});
    };
    add(prefix + "mlp_ln.weight", {width, 1, 1, 1});
    add(prefix + "mlp_ln.bias", {width, 1, 1, 1});
    add(prefix + "mlp.0.weight", {width, 4 * width, 1, 1}, weights);
    add(prefix + "mlp.0.bias", {4 * width, 1, 1, 1});
    add(prefix + "mlp.2.weight", {4 * width, width, 1, 1}, weights);
    add(prefix + "mlp.2.bias", {width, 1, 1, 1});
    attention("attn");
    if (cross) attention("cross_attn");
  };

  const std::int64_t audio = h.audioWidth;
  add("encoder.positional_embedding", {audio, h.audioContext, 1, 1});
  add("encoder.conv1.weight", {3, h.mels, audio, 1}, convolution);
  add("encoder.conv1.bias", {1, audio, 1, 1});
  add("encoder.conv2.weight", {3, audio, audio, 1}, convolution);
  add("encoder.conv2.bias", {1, audio, 1, 1});
  add("encoder.ln_post.weight", {audio, 1, 1, 1});
  add("encoder.ln_post.bias", {audio, 1, 1, 1});
  for (int layer = 0; layer < h.audioLayers; ++layer) {
    block("encoder.blocks." + std::to_string(layer) + ".", audio, false);
  }
  const std::int64_t text = h.textWidth;
  add("decoder.positional_embedding", {text, h.textContext, 1, 1});
  add("decoder.token_embedding.weight", {text, h.tokens, 1, 1}, weights);
  add("decoder.ln.weight", {text, 1, 1, 1});
  add("decoder.ln.bias", {text, 1, 1, 1});
  for (int layer = 0; layer < h.textLayers; ++layer) {
    block("decoder.blocks." + std::to_string(layer) + ".", text, true);
  }
  return tensors;
}

bool readFilters(Reader& reader, const Hyperparameters& h) {
  const auto mels = reader.read<std::int32_t>();
  const auto bins = reader.read<std::int32_t>();
  // The sizes are compared before they are multiplied, so the product is small: 80 mels give 80 *
  // 201 * 4 = 64,320 bytes.
  return mels && bins && *mels == h.mels && *bins == fftBins &&
         reader.skip(static_cast<std::uint64_t>(*mels) * static_cast<std::uint64_t>(*bins) * sizeof(float));
}

bool readVocabulary(Reader& reader, const Hyperparameters& h) {
  const auto count = reader.read<std::int32_t>();
  // The file may list fewer tokens than the hyper-parameters state, but not more.
  if (!count || *count < 0 || *count > h.tokens) return false;
  for (std::int32_t token = 0; token < *count; ++token) {
    const auto length = reader.read<std::uint32_t>();
    if (!length || !reader.skip(*length)) return false;
  }
  return true;
}

// Reads one tensor and checks it against those still expected.
bool readTensor(Reader& reader, std::map<std::string, Tensor>& expected) {
  const auto dimensions = reader.read<std::int32_t>();
  const auto nameLength = reader.read<std::int32_t>();
  const auto type = reader.read<std::int32_t>();
  if (!dimensions || !nameLength || !type || *dimensions < 1 || *dimensions > 4 || *nameLength < 1 ||
      *nameLength > longestName) {
    return false;
  }
  Shape shape{1, 1, 1, 1};
  std::int64_t elements = 1;
  for (int dimension = 0; dimension < *dimensions; ++dimension) {
    const auto extent = reader.read<std::int32_t>();
    if (!extent || *extent < 1) return false;
    shape[static_cast<std::size_t>(dimension)] = *extent;
    elements *= *extent;
    // Checked after every factor: both factors are then below 2^31, so the 64-bit product cannot
    // overflow.
    if (elements > std::numeric_limits<std::int32_t>::max()) return false;
  }
  const auto name = reader.text(static_cast<std::size_t>(*nameLength));
  if (!name) return false;
  const auto wanted = expected.find(*name);
  if (wanted == expected.end() || wanted->second.shape != shape || wanted->second.type != *type) return false;
  const auto tensorType = wanted->second.type;
  // A second tensor of the same name is no longer found and fails the file. Each success also
  // shortens the table, which ends the loop in isLoadable.
  expected.erase(wanted);
  const auto& ggml = WhisperLibrary::loaded();
  const auto block = ggml.ggml_blck_size(tensorType);
  // Quantised types pack runs of the first extent into blocks, so that extent must be a whole
  // number of them.
  if (block < 1 || shape[0] % block != 0) return false;
  // The type size is per block, not per element: a 512 by 512 Q5_0 tensor has 262,144 / 32 = 8,192
  // blocks of 22 bytes, or 180,224 bytes.
  return reader.skip(static_cast<std::uint64_t>(elements / block) * ggml.ggml_type_size(tensorType));
}

} // namespace

bool isLoadable(const std::filesystem::path& file) {
  Reader reader(file);
  // A file too short for the magic yields no value, which also compares unequal.
  if (reader.read<std::uint32_t>() != magic) return false;
  const auto hyperparameters = readHyperparameters(reader);
  if (!hyperparameters) return false;
  const auto weights = weightType(hyperparameters->fileType);
  if (!weights || !readFilters(reader, *hyperparameters) || !readVocabulary(reader, *hyperparameters)) {
    return false;
  }
  auto expected = expectedTensors(*hyperparameters, *weights);
  while (!expected.empty()) {
    if (!readTensor(reader, expected)) return false;
  }
  // Bytes after the last expected tensor fail the file too.
  return reader.atEnd();
}

} // namespace velmora::WhisperModelFile
