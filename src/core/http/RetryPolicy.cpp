/*
 * Repeats an HTTP operation while its outcome looks temporary, sleeping between attempts. send
 * counts attempts from 0 and hands the count to delay, which doubles the base for each attempt,
 * adds jitter and weighs the server's Retry-After. Responses and transport errors share that one
 * count, so a mix of both uses up maxRetries together.
 */
#include "core/http/RetryPolicy.h"

#include "core/foundation/Error.h"
#include "core/foundation/Log.h"
#include "core/http/TransportError.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

namespace {

std::uint64_t randomWord() {
  std::uint64_t word = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1)
    throw Error("the system's random source failed");
  return word;
}

// Uniform in [0, bound): words below 2^64 mod bound are drawn again, so that
// no remainder is favoured.
std::uint64_t uniformRandom(std::uint64_t bound) {
  // Unsigned 0 - bound is 2^64 - bound, which has the same remainder as 2^64. For a bound of 1000
  // that is 616, so words 0 to 615 are redrawn. A bound of 0 would divide by zero.
  const std::uint64_t unevenRemainder = (0 - bound) % bound;
  std::uint64_t word = randomWord();
  while (word < unevenRemainder) word = randomWord();
  return word % bound;
}

} // namespace

bool RetryPolicy::isRetryable(int status) {
  return status == 429 || (status >= 500 && status <= 599 && status != 501);
}

std::int64_t RetryPolicy::jitterCapMilliseconds() const {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(baseDelay).count();
  // The floor of 1 keeps uniformRandom's bound above zero: a base of 1 ms halves to 0, becomes 1,
  // and the jitter is then 0.
  return std::max<std::int64_t>(milliseconds / 2, 1);
}

std::chrono::nanoseconds RetryPolicy::delay(int attempt, std::optional<std::chrono::seconds> retryAfter,
                                            std::chrono::milliseconds jitter) const {
  // Clamping keeps the shift defined and the factor within 1 to 1024. A 2 s base at attempt 2 with
  // 300 ms of jitter gives 8.3 s.
  const int exponent = std::clamp(attempt, 0, 10);
  const std::chrono::nanoseconds computed = baseDelay * (std::int64_t{1} << exponent) + jitter;
  if (!retryAfter) return computed;
  // A Retry-After at or past the ceiling gives the ceiling; checking first
  // keeps a huge one from overflowing the conversion to nanoseconds.
  if (*retryAfter >= std::chrono::ceil<std::chrono::seconds>(maxDelay)) return maxDelay;
  // Retry-After can lengthen the wait but not shorten it: against 8.3 s computed and a 120 s
  // ceiling, 30 gives 30 s and 5 gives 8.3 s.
  return std::min(std::max<std::chrono::nanoseconds>(computed, *retryAfter), maxDelay);
}

std::chrono::nanoseconds RetryPolicy::delay(int attempt,
                                            std::optional<std::chrono::seconds> retryAfter) const {
  const auto jitter = uniformRandom(static_cast<std::uint64_t>(jitterCapMilliseconds()));
  return delay(attempt, retryAfter, std::chrono::milliseconds(jitter));
}

HTTPResponse RetryPolicy::send(const Sleeper& sleeper, std::stop_token stop,
                               const Operation& operation) const {
  for (int attempt = 0;; ++attempt) {
    try {
      auto response = operation();
      // With maxRetries at 3 the operation runs at most four times, and a 429 from the last run is
      // returned, not thrown.
      if (!isRetryable(response.status) || attempt >= maxRetries) return response;
      Log::http().debug("retrying after status {}, request id {}", pub(response.status),
                        pub(response.requestID().value_or("-")));
      // A failed wait is judged below like a failed attempt.
      sleeper.sleep(delay(attempt, response.retryAfter()), stop);
    } catch (const TransportError& error) {
      if (!retryTransport || !error.isRetryable() || attempt >= maxRetries) throw;
      Log::http().debug("transport error, retrying: {}", pub(error.message()));
      // This wait is outside the try block, so whatever it throws leaves send at once.
      sleeper.sleep(delay(attempt, std::nullopt), stop);
    }
  }
}

} // namespace velmora
