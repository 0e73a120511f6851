#pragma once

#include "core/foundation/APIKey.h"
#include "core/http/CurlTransport.h"
#include "core/speech/ScribeClient.h"
#include "support/FakeElevenLabs.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

// Records the retry loop's waits instead of waiting.
class RecordedWaits {
public:
  Sleeper sleeper() {
    return Sleeper([this](std::chrono::nanoseconds duration, std::stop_token) {
      std::lock_guard lock(mutex_);
      waits_.push_back(duration);
    });
  }
  std::vector<std::chrono::nanoseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> waits_;
};

inline std::shared_ptr<Transport> loopbackTransport() {
  return std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30));
}

// A client of the fake service with the production retry rules and recorded waits.
inline ScribeClient scribeClient(const std::string& base, const std::string& key, RecordedWaits& waits) {
  return ScribeClient(base, APIKey::parse(key), loopbackTransport(), ScribeClient::retryPolicy,
                      waits.sleeper(), std::chrono::seconds(30));
}

} // namespace velmora::test
