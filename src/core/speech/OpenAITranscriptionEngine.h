#pragma once

#include "core/foundation/APIKey.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/speech/OpenAITranscriptionRequest.h"
#include "core/speech/SpeechEngine.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct Config;

// The speech engine of providers with an OpenAI-style transcription endpoint
// (OpenAI, OpenRouter): one multipart upload with the options the provider
// and model take, one more without diarization and key terms when a
// provider refuses them, and the answer converted to the raw transcript.
// Answers without word times or speaker segments are refused. Immutable.
class OpenAITranscriptionEngine final : public SpeechEngine {
public:
  // Decimal 25 MB, the endpoints' limit; a file of exactly this size is sent.
  static constexpr std::int64_t defaultMaxUploadBytes = 25'000'000;
  static constexpr std::chrono::seconds defaultUploadTimeout{2700};
  static constexpr RetryPolicy retryPolicy{2, std::chrono::seconds(5), std::chrono::seconds(120), false};
  static constexpr std::string_view noTimesCode = "model_gives_no_times";
  static constexpr std::string_view tooLargeCode = "too_large";

  // Every trailing "/" is removed from `base`.
  OpenAITranscriptionEngine(ModelProvider provider, std::string base, APIKey key,
                            std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper,
                            std::chrono::nanoseconds uploadTimeout = defaultUploadTimeout,
                            std::int64_t maxUploadBytes = defaultMaxUploadBytes);
  // The production engine: the provider's configured base, a transport of 45
  // minutes, the retry policy above and real waits.
  static OpenAITranscriptionEngine live(const Config& config, ModelProvider provider, const APIKey& key);

  std::optional<ModelProvider> hostedProvider() const override { return provider_; }
  RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                           const ProgressReporter& progress, std::stop_token stop = {}) override;

private:
  void checkSize(const std::filesystem::path& audio) const;
  HTTPResponse send(const std::filesystem::path& audio, const TranscribeRequest& request,
                    const OpenAITranscriptionRequest& options, std::stop_token stop) const;
  std::string url() const;

  ModelProvider provider_;
  std::string base_;
  APIKey key_;
  std::shared_ptr<Transport> transport_;
  RetryPolicy retry_;
  Sleeper sleeper_;
  std::chrono::nanoseconds uploadTimeout_;
  std::int64_t maxUploadBytes_;
};

} // namespace velmora
