#pragma once

#include "core/speech/SpeechEngine.h"
#include "core/speech/SpeechModelFolder.h"

#include <memory>

namespace velmora {

class SpeakerDiarizer;
class WhisperRecognizer;

// The speech engine that transcribes on this computer, with no network: the
// whisper.cpp recogniser (fed by a voice-activity model) and the sherpa-onnx
// speaker diarizer, loaded from the models folder for each call and released
// when it ends. It writes nothing to disk. Immutable; calls may run at once.
class WhisperEngine final : public SpeechEngine {
public:
  explicit WhisperEngine(SpeechModelFolder folder) : folder_(std::move(folder)) {}

  const SpeechModelFolder& folder() const { return folder_; }

  // Fails with SpeechError, or CancellationError when `stop` is triggered.
  // `progress` is never called.
  RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                           const ProgressReporter& progress, std::stop_token stop = {}) override;
  // Loads the model's recogniser and diarizer once; fails with SpeechError.
  void prepare(const std::string& modelID, std::stop_token stop = {}) override;

private:
  // Fails with unavailable unless every listed file is present with its size.
  SpeechModelLayout readyLayout(std::string_view modelID) const;
  std::unique_ptr<WhisperRecognizer> loadRecognizer(const SpeechModelLayout& layout) const;
  std::unique_ptr<SpeakerDiarizer> loadDiarizer() const;

  SpeechModelFolder folder_;
};

} // namespace velmora
