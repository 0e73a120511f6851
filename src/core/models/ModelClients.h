#pragma once

#include "core/foundation/APIKey.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/models/ModelClient.h"
#include "core/settings/ModelProvider.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

struct Config;

// The constants of the language-model clients and the one place where a
// provider is mapped to its client.
namespace ModelClients {

// The time-out of model lists and key checks; a generation waits for the
// generate timeout of the provider's limits instead.
inline constexpr std::chrono::seconds apiTimeout{60};
// The output budget of a generation when nothing smaller is known.
inline constexpr std::int64_t maxOutputTokens = 16000;
// One retry for a busy answer, after 5 s and a jitter below 2.5 s, or after
// its Retry-After up to 60 s; a failed connection is never retried.
inline constexpr RetryPolicy retryPolicy{1, std::chrono::seconds(5), std::chrono::seconds(60), false};

// The provider's client over `base` (trailing "/" removed); none for
// ElevenLabs, whose client belongs to speech, and none for a hosted provider
// without a key. The local server's client ignores any key.
std::shared_ptr<ModelClient> make(ModelProvider provider, std::string base, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper);

// As make() with the live settings: the configured base, the given
// transport or a new one of 45 minutes, the retry policy above and real
// waits.
std::shared_ptr<ModelClient> live(ModelProvider provider, const Config& config,
                                  const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport = nullptr);

} // namespace ModelClients

} // namespace velmora
