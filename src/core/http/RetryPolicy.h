#pragma once

#include "core/http/HTTPResponse.h"
#include "core/http/Sleeper.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace velmora {

// The one retry loop of the service clients: it repeats a request while the
// server answers 429 or a 5xx other than 501, or the network fails in a way
// worth another try, waiting an exponentially growing, jittered time.
struct RetryPolicy {
  using Operation = std::function<HTTPResponse()>;

  // Repetitions after the first attempt, at most.
  int maxRetries = 3;
  // The wait before the first repetition, before jitter.
  std::chrono::nanoseconds baseDelay{};
  // The ceiling of a wait after a response that named a Retry-After; other
  // waits are not limited by it.
  std::chrono::nanoseconds maxDelay{};
  // Whether transport failures are repeated at all.
  bool retryTransport = true;

  static const RetryPolicy standard;
  static const RetryPolicy immediate;

  static bool isRetryable(int status);

  // The exclusive bound of the jitter: half the base delay in whole
  // milliseconds, at least 1.
  std::int64_t jitterCapMilliseconds() const;
  // The wait before repetition `attempt` (0 for the first).
  std::chrono::nanoseconds delay(int attempt, std::optional<std::chrono::seconds> retryAfter,
                                 std::chrono::milliseconds jitter) const;
  // As above with a fresh random jitter.
  std::chrono::nanoseconds delay(int attempt, std::optional<std::chrono::seconds> retryAfter) const;

  // Runs `operation` until it returns a response that need not be repeated,
  // or the repetitions are used up (then the last response or failure
  // stands). Failures other than retryable transport failures pass at once;
  // a triggered `stop` ends a wait with CancellationError.
  HTTPResponse send(const Sleeper& sleeper, std::stop_token stop, const Operation& operation) const;

  bool operator==(const RetryPolicy&) const = default;
};

inline constexpr RetryPolicy RetryPolicy::standard{3, std::chrono::seconds(2), std::chrono::seconds(120),
                                                   true};
inline constexpr RetryPolicy RetryPolicy::immediate{3, std::chrono::milliseconds(1),
                                                    std::chrono::milliseconds(5), true};

} // namespace velmora
