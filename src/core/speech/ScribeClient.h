#pragma once

#include "core/foundation/APIKey.h"
#include "core/foundation/Timestamp.h"
#include "core/http/HTTPRequest.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/speech/Balance.h"
#include "core/speech/RawTranscript.h"
#include "core/speech/Subscription.h"
#include "core/speech/TranscribeRequest.h"
#include "core/speech/Usage.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Config;
struct FormField;

// The client of the ElevenLabs speech-to-text service: uploads one audio
// file and returns the answer untouched, deletes a transcript stored there,
// reads the subscription and usage, and proves that a key works. An
// immutable value holding no state between calls; every failure is a
// ScribeError, a triggered stop token a CancellationError.
class ScribeClient {
public:
  static constexpr std::chrono::seconds defaultUploadTimeout{2700};
  // The time-out of every GET and DELETE.
  static constexpr std::chrono::seconds apiTimeout{60};
  // Busy answers are tried twice more; failed connections are not retried.
  static constexpr RetryPolicy retryPolicy{2, std::chrono::seconds(5), std::chrono::seconds(120), false};

  struct KeyCheck {
    Subscription subscription;
    // The code of the failed usage read; none when it succeeded.
    std::optional<std::string> usageRefusedCode = std::nullopt;
    bool operator==(const KeyCheck&) const = default;
  };

  // Every trailing "/" is removed from `base`.
  ScribeClient(std::string base, APIKey key, std::shared_ptr<Transport> transport, RetryPolicy retry,
               Sleeper sleeper, std::chrono::nanoseconds uploadTimeout = defaultUploadTimeout);
  // The production client: the configured ElevenLabs base, a transport of
  // 45 minutes, the retry policy above and real waits.
  static ScribeClient live(const Config& config, const APIKey& key);

  const std::string& base() const { return base_; }

  // Streams the audio file from disk as a multipart form; the file must be
  // readable before every attempt. Audio written to while it is sent fails
  // with BodyChangedError.
  RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                           std::stop_token stop = {}) const;
  // Deletes the service's copy of a transcript; an identifier that cannot
  // be a path segment fails before anything is sent.
  void deleteTranscript(const std::string& id, std::stop_token stop = {}) const;
  Subscription subscription(std::stop_token stop = {}) const;
  // `metric` is "credits" or "minutes_used"; hourly buckets by product type.
  Usage usage(const std::string& metric, Timestamp start, Timestamp end, std::stop_token stop = {}) const;
  // Fails when the subscription read fails; a refused usage read only
  // notes its code.
  KeyCheck checkKey(Timestamp now, std::stop_token stop = {}) const;
  // Fails when the subscription read fails; none when the answers give no
  // finite balance.
  std::optional<Balance> balance(Timestamp now, std::stop_token stop = {}) const;
  // Falls back to the fixed rate, with a log line, when usage cannot be read;
  // none when the answers give no finite balance; fails only when cancelled.
  std::optional<Balance> balance(const Subscription& subscription, Timestamp now,
                                 std::stop_token stop = {}) const;

  // The lower-cased extension when it is 1 to 5 ASCII letters or digits, else "bin".
  static std::string uploadExtension(const std::filesystem::path& audio);
  // The media type of a lower-case extension; "application/octet-stream" when unknown.
  static std::string mimeType(std::string_view extension);

private:
  using Before = std::function<void()>;

  std::string url(std::string_view path, const std::vector<FormField>& query = {}) const;
  HTTPHeaders headers() const;
  HTTPResponse send(const HTTPRequest& request, const Before& before, std::stop_token stop) const;
  template <typename T>
  T getJSON(std::string_view path, const std::vector<FormField>& query, const std::string& what,
            std::stop_token stop) const;

  std::string base_;
  APIKey key_;
  std::shared_ptr<Transport> transport_;
  RetryPolicy retry_;
  Sleeper sleeper_;
  std::chrono::nanoseconds uploadTimeout_;
};

} // namespace velmora
