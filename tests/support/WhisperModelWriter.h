#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::test {

// The dimensions of a multilingual Whisper model in whisper.cpp's file.
struct WhisperModelShape {
  std::int32_t audioWidth = 64;
  std::int32_t audioHeads = 2;
  std::int32_t audioLayers = 1;
  std::int32_t textWidth = 64;
  std::int32_t textHeads = 2;
  std::int32_t textLayers = 1;

  // The published dimensions of "base" and "small".
  static WhisperModelShape base() { return {512, 8, 6, 512, 8, 6}; }
  static WhisperModelShape small() { return {768, 12, 12, 768, 12, 12}; }
};

// Writes a whisper.cpp model file (16-bit weights) of the given shape with
// random weights, except that its decoder ignores the audio: every 30-second
// window decodes the timestamp 0.00, `tokensPerWindow` distinct text tokens
// (" w1000", " w1001", ...), the timestamp 30.00 and the end of text, so
// that whisper.cpp moves on by a whole window each time. Inference costs what
// a trained model of that shape costs for that many tokens.
// `tokensPerWindow` must be below the text width minus 5.
void writeWhisperModel(const std::filesystem::path& path, const WhisperModelShape& shape,
                       int tokensPerWindow);

// The text of the k-th token a window of such a model decodes.
std::string whisperModelToken(int k);

} // namespace velmora::test
