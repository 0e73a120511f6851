/*
 * Tests when a request is repeated, how long each wait lasts and how the loop ends. The first
 * tests call the policy's calculations directly; the later ones run send with a scripted operation
 * and mostly a recording sleeper, so long backoffs take no real time. Each attempt takes the next
 * scripted outcome, and send either returns a response, throws, or asks the sleeper to wait before
 * trying again. The last tests use the real sleeper to show that a stop request cuts a wait short.
 */
#include "core/http/RetryPolicy.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/http/TransportError.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <set>
#include <thread>
#include <variant>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(RetryPolicyTest, RepeatsTooManyRequestsAndServerErrorsButNot501) {
  for (const int status : {429, 500, 502, 503, 504, 599})
    EXPECT_TRUE(RetryPolicy::isRetryable(status)) << status;
  // The neighbours 428 and 430 show that 429 is a single exception among these client errors, and
  // 600 that the server range ends at 599.
  for (const int status : {200, 400, 404, 428, 430, 499, 501, 600})
    EXPECT_FALSE(RetryPolicy::isRetryable(status)) << status;
}

TEST(RetryPolicyTest, JitterIsBelowHalfTheBaseDelayButAtLeastOneMillisecond) {
  // The cap is half the base in whole milliseconds, with a floor of 1: 4ms gives 2, 3ms rounds
  // down to 1, and 1999us would round to 0 but is raised to 1.
  const std::vector<std::pair<nanoseconds, std::int64_t>> cases{{0ms, 1}, {1ms, 1},    {2ms, 1},  {3ms, 1},
                                                                {4ms, 2}, {1999us, 1}, {2s, 1000}};
  for (const auto& [base, cap] : cases) {
    EXPECT_EQ((RetryPolicy{3, base, 1s, true}.jitterCapMilliseconds()), cap) << base.count();
  }
  EXPECT_EQ(RetryPolicy::standard.jitterCapMilliseconds(), 1000);
  EXPECT_EQ(RetryPolicy::immediate.jitterCapMilliseconds(), 1);
}

TEST(RetryPolicyTest, WaitsDoubleAndRetryAfterIsHonouredUpToTheCeiling) {
  const auto& policy = RetryPolicy::standard;
  struct Case {
    int attempt;
    std::optional<seconds> retryAfter;
    milliseconds jitter;
    nanoseconds wait;
  };
  // The wait is 2s times 2 to the attempt, plus jitter: attempt 2 with 999ms gives 8s + 999ms.
  // Negative attempts count as 0. With a Retry-After the larger of the two waits is taken and
  // limited to 120s, so 1s against 2250ms gives 2250ms. The last case must be limited without
  // converting it to nanoseconds first, which would overflow.
  const std::vector<Case> cases{
      {0, std::nullopt, 0ms, 2s},
      {1, std::nullopt, 0ms, 4s},
      {2, std::nullopt, 999ms, 8999ms},
      {-3, std::nullopt, 0ms, 2s},
      {10, std::nullopt, 0ms, 2048s}, // not limited by the ceiling
      {20, std::nullopt, 0ms, 2048s}, // the factor stops at 1024
      {0, seconds(30), 0ms, 30s},
      {0, seconds(600), 0ms, 120s},
      {0, seconds(1), 250ms, 2250ms},
      {0, seconds(0), 5ms, 2005ms},
      {6, seconds(1), 0ms, 120s}, // the computed wait is limited too when a Retry-After was given
      {0, seconds(std::numeric_limits<std::int64_t>::max()), 0ms, 120s},
  };
  for (const auto& [attempt, retryAfter, jitter, wait] : cases) {
    EXPECT_EQ(policy.delay(attempt, retryAfter, jitter), wait) << "attempt " << attempt;
  }
}

TEST(RetryPolicyTest, RandomJitterStaysBelowItsCap) {
  std::set<nanoseconds> waits;
  for (int i = 0; i < 50; ++i) {
    // Attempt 1 waits 4s plus a jitter below the 1000ms cap, so 5s itself is never reached.
    const auto wait = RetryPolicy::standard.delay(1, std::nullopt);
    EXPECT_GE(wait, 4s);
    EXPECT_LT(wait, 5s);
    waits.insert(wait);
  }
  EXPECT_GT(waits.size(), 1u) << "the jitter never changed";
  // With a cap of 1 the only whole millisecond below it is 0, so this wait is constant and can be
  // compared exactly.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(RetryPolicy::immediate.delay(0, std::nullopt), 1ms);
}

// What the operation does on each attempt: answer with a response or fail.
using Attempt = std::variant<HTTPResponse, std::exception_ptr>;

// Plays back outcomes in order and records attempts and waits. The operation and the sleeper
// capture this object by pointer, so it must outlive them and must not be moved while they are in
// use.
struct Script {
  std::deque<Attempt> outcomes;
  int attempts = 0;
  std::vector<nanoseconds> waits = {};

  RetryPolicy::Operation operation() {
    return [this]() -> HTTPResponse {
      ++attempts;
      // Copied, not referenced, because the pop below would destroy the element.
      auto next = outcomes.front();
      // The last outcome stays in the queue and repeats, so a script with one entry answers any
      // number of attempts. The queue must not start empty.
      if (outcomes.size() > 1) outcomes.pop_front();
      if (auto* failure = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*failure);
      return std::get<HTTPResponse>(next);
    };
  }
  Sleeper sleeper() {
    // Returns at once and ignores the stop token; only the requested duration is kept.
    return Sleeper([this](nanoseconds wait, std::stop_token) { waits.push_back(wait); });
  }
  HTTPResponse run(const RetryPolicy& policy) { return policy.send(sleeper(), {}, operation()); }
};

HTTPResponse status(int code, HTTPHeaders headers = {}) { return {code, std::move(headers), {}}; }

std::exception_ptr transportFailure(URLErrorCode code) {
  return std::make_exception_ptr(TransportError(code));
}

TEST(RetryPolicyTest, AServerErrorIsTriedFourTimesAndTheLastResponseReturned) {
  // One entry serves all four attempts. There are three waits, as none follows the final attempt.
  Script script{{status(503, {{"X-Request-Id", "r-9"}})}};
  EXPECT_EQ(script.run(RetryPolicy::standard).status, 503);
  EXPECT_EQ(script.attempts, 4);
  ASSERT_EQ(script.waits.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // 2s, 4s and 8s for the three waits, each with a jitter below 1s on top.
    const nanoseconds computed = 2s * (1 << i);
    EXPECT_GE(script.waits[i], computed);
    EXPECT_LT(script.waits[i], computed + 1s);
  }
}

TEST(RetryPolicyTest, StopsAtTheFirstResponseNotWorthRepeating) {
  for (const int final : {200, 404, 501}) {
    // The trailing 500 must stay unread; reaching it would mean a third attempt.
    Script script{{status(429), status(final), status(500)}};
    EXPECT_EQ(script.run(RetryPolicy::standard).status, final);
    EXPECT_EQ(script.attempts, 2) << final;
  }
}

TEST(RetryPolicyTest, RetryAfterSetsTheWaitWithinTheCeiling) {
  const std::vector<std::pair<std::string, nanoseconds>> cases{{"600", 120s}, {"30", 30s}};
  for (const auto& [retryAfter, wait] : cases) {
    Script script{{status(429, {{"Retry-After", retryAfter}}), status(200)}};
    script.run(RetryPolicy::standard);
    // Exact equality holds despite random jitter: the computed first wait is below 3s, so the
    // longer Retry-After replaces it and no jitter is added to it.
    EXPECT_EQ(script.waits, std::vector<nanoseconds>{wait}) << retryAfter;
  }
  // Zero is shorter than the computed wait and so doesn't shorten it; the jitter stays, which is
  // why a range is checked.
  Script zero{{status(429, {{"Retry-After", "0"}}), status(200)}};
  zero.run(RetryPolicy::standard);
  ASSERT_EQ(zero.waits.size(), 1u);
  EXPECT_GE(zero.waits[0], 2s);
  EXPECT_LT(zero.waits[0], 3s);
}

TEST(RetryPolicyTest, RetryableTransportFailuresAreRepeatedAndTheLastOneThrown) {
  Script script{{transportFailure(URLErrorCode::timedOut)}};
  EXPECT_THROW(script.run(RetryPolicy::standard), TransportError);
  EXPECT_EQ(script.attempts, 4);
  EXPECT_EQ(script.waits.size(), 3u);

  Script recovers{{transportFailure(URLErrorCode::networkConnectionLost), status(200)}};
  EXPECT_EQ(recovers.run(RetryPolicy::standard).status, 200);
  EXPECT_EQ(recovers.attempts, 2);
}

TEST(RetryPolicyTest, OtherFailuresPassAtOnce) {
  const std::vector<std::exception_ptr> failures{
      transportFailure(URLErrorCode::unsupportedURL),
      std::make_exception_ptr(FileSystemError("open", ENOENT)),
      std::make_exception_ptr(CancellationError()),
      std::make_exception_ptr(Error("a client's own error")),
  };
  for (const auto& failure : failures) {
    // The 200 behind the failure would turn a wrong repetition into a success, and nothing would
    // be thrown.
    Script script{{failure, status(200)}};
    EXPECT_ANY_THROW(script.run(RetryPolicy::standard));
    EXPECT_EQ(script.attempts, 1) << describeError(failure);
    EXPECT_TRUE(script.waits.empty());
  }
}

TEST(RetryPolicyTest, WithoutTransportRetriesOnlyStatusesAreRepeated) {
  // The final false turns off repeats after transport failures, while statuses such as 500 are
  // still repeated.
  const RetryPolicy statusesOnly{3, 2s, 120s, false};
  Script refused{{transportFailure(URLErrorCode::cannotConnectToHost), status(200)}};
  EXPECT_THROW(refused.run(statusesOnly), TransportError);
  EXPECT_EQ(refused.attempts, 1);

  Script serverError{{status(500), status(200)}};
  EXPECT_EQ(serverError.run(statusesOnly).status, 200);
  EXPECT_EQ(serverError.attempts, 2);
}

TEST(RetryPolicyTest, LogsEachRepetitionPublicly) {
  std::vector<LogLine> lines;
  // The sink writes to a local vector by reference, so the previous sink is put back right after
  // send, before the checks.
  const auto previous = Log::setSink([&](const LogLine& line) { lines.push_back(line); });
  auto script = Script{{status(503, {{"Request-Id", "req-1"}}), status(502),
                        transportFailure(URLErrorCode::timedOut), status(200)}};
  const auto response = RetryPolicy::immediate.send(Sleeper::none(), {}, script.operation());
  Log::setSink(previous);

  EXPECT_EQ(response.status, 200);
  std::vector<std::string> messages;
  for (const auto& line : lines) {
    EXPECT_EQ(line.category, LogCategory::http);
    EXPECT_EQ(line.level, LogLevel::debug);
    messages.push_back(line.message);
  }
  // Three repetitions give three lines and the final 200 adds none. A response without a request
  // id is logged with "-".
  EXPECT_EQ(messages, (std::vector<std::string>{"retrying after status 503, request id req-1",
                                                "retrying after status 502, request id -",
                                                "transport error, retrying: operation timed out"}));
}

TEST(RetryPolicyTest, AFailedWaitEndsTheLoop) {
  Script script{{status(503), status(200)}};
  // An exception from the sleeper leaves send directly, so the waiting 200 is never fetched.
  const Sleeper failing([](nanoseconds, std::stop_token) { throw CancellationError(); });
  EXPECT_THROW(RetryPolicy::standard.send(failing, {}, script.operation()), CancellationError);
  EXPECT_EQ(script.attempts, 1);
}

TEST(SleeperTest, TheTaskSleeperWaitsAndEndsEarlyWhenStopped) {
  const auto start = std::chrono::steady_clock::now();
  Sleeper::task().sleep(30ms, {});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  std::stop_source stopped;
  stopped.request_stop();
  // Even a wait of zero must throw when the stop was requested beforehand.
  EXPECT_THROW(Sleeper::task().sleep(0s, stopped.get_token()), CancellationError);
}

TEST(SleeperTest, StoppingDuringARealWaitEndsSendWithoutAnotherAttempt) {
  Script script{{status(503), status(200)}};
  std::stop_source stop;
  // Declared after the stop source it refers to, so it is joined before that is destroyed. The
  // stop comes about 50ms into a first wait of at least 2s.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(RetryPolicy::standard.send(Sleeper::task(), stop.get_token(), script.operation()),
               CancellationError);
  // The limit lies below the shortest full wait of 2s, so it can only hold if the wait was cut
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(script.attempts, 1);
}

} // namespace
} // namespace velmora
