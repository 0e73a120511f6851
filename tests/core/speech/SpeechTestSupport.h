#pragma once

#include "core/foundation/APIKey.h"
#include "core/http/CurlTransport.h"
#include "core/speech/ScribeClient.h"
#include "support/FakeElevenLabs.h"
#include "support/LoopbackTransport.h"
#include "support/RecordedWaits.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

// A client of the fake service with the production retry rules and recorded waits.
inline ScribeClient scribeClient(const std::string& base, const std::string& key, RecordedWaits& waits) {
  return ScribeClient(base, APIKey::parse(key), loopbackTransport(), ScribeClient::retryPolicy,
                      waits.sleeper(), std::chrono::seconds(30));
}

} // namespace velmora::test
