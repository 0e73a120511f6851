#pragma once

#include "core/speech/SpeechModelLayout.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// The Silero voice-activity model that npm ships.
inline const std::filesystem::path sileroModel{VELMORA_SILERO_VAD_MODEL};

// A whisper.cpp model file of the real format with tiny random weights:
// multilingual, one layer each way, 64 wide. It loads and decodes in a
// moment: every 30-second window gives the same `tinyModelTokens` words.
constexpr int tinyModelTokens = 8;
void writeTinyWhisperModel(const std::filesystem::path& path);

// `text` spoken by espeak-ng between `pad` seconds of silence, written to
// `path` as a WAV file.
void writeSpeech(const std::filesystem::path& path, const std::string& text, double pad = 1);
// The same, as 16 kHz mono samples.
std::vector<float> speechSamples(const std::filesystem::path& scratch, const std::string& text,
                                 double pad = 1);

// A models folder holding `modelID` as ready: the given files at the layout's
// places (the Silero model for voice activity unless given), and its list.
struct ModelFiles {
  std::string recognizer = {};
  std::string segmentation = "not an onnx model";
  std::string embedding = "not an onnx model";
  std::string voiceActivity = {};
};
void writeReadyModel(const std::filesystem::path& root, const std::string& modelID, const ModelFiles& files);

} // namespace velmora::test
