#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

namespace velmora {

// An audio file as the recogniser and the diarizer take it: one channel at
// 16,000 samples per second, held whole in memory.
namespace SpeechAudio {

inline constexpr int sampleRate = 16'000;

// Throws AudioDecodeError or AudioEncodeError when the file cannot be
// decoded or resampled, CancellationError when `stop` is triggered.
std::vector<float> load(const std::filesystem::path& file, std::stop_token stop);

} // namespace SpeechAudio

} // namespace velmora
