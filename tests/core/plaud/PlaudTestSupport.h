#pragma once

#include "core/foundation/Log.h"
#include "core/foundation/Timestamp.h"
#include "core/http/CurlTransport.h"
#include "core/plaud/Base64.h"
#include "core/plaud/PlaudClient.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test {

// A JSON Web Token whose payload is the given JSON text (unsigned: nothing
// here checks signatures).
inline std::string makeJWT(const std::string& payload) {
  return base64URLEncode(R"({"alg":"none"})") + "." + base64URLEncode(payload) + ".";
}

inline std::string jwtExpiringAt(Timestamp expiry) {
  return makeJWT("{\"exp\":" + std::to_string(expiry.seconds()) + "}");
}

// A monotonic clock that moves only when the client sleeps through it.
class ManualTime {
public:
  MonotonicClock clock() {
    return MonotonicClock([this] {
      std::lock_guard lock(mutex_);
      return now_;
    });
  }
  Sleeper sleeper() {
    return Sleeper([this](std::chrono::nanoseconds duration, std::stop_token) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      now_ += duration;
    });
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds now_{std::chrono::hours(1)};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

inline const Timestamp referenceNow = Timestamp::fromParts(1'714'557'600, 0); // 2024-05-01T10:00:00Z

// Options that never wait: no spacing and retries without delay.
inline PlaudClient::Options quickOptions(bool autoRefresh = true, LinkPolicy links = LinkPolicy::allowAny) {
  return PlaudClient::Options{
      std::chrono::nanoseconds::zero(), RetryPolicy::immediate, Sleeper::none(), links, autoRefresh,
      WallClock::fixed(referenceNow)};
}

inline std::shared_ptr<Transport> realTransport() {
  return std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30));
}

} // namespace velmora::test
