#pragma once

#include "core/foundation/CancellationError.h"
#include "core/http/CurlTransport.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelError.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

using Answer = FakeModelService::Answer;

inline std::shared_ptr<Transport> loopbackTransport() {
  return std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30));
}

// The waits the retry loop asked for, none of them waited.
class RecordedWaits {
public:
  Sleeper sleeper() {
    return Sleeper([this](std::chrono::nanoseconds duration, std::stop_token stop) {
      if (stop.stop_requested()) throw CancellationError();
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

// The provider's client over the fake, with the model clients' retry policy
// and recorded waits.
inline std::shared_ptr<ModelClient> clientFor(ModelProvider provider, const std::string& base,
                                              RecordedWaits& waits,
                                              std::optional<std::string> key = "sk-test-key-0123") {
  std::optional<APIKey> parsed;
  if (key) parsed = APIKey::parse(*key);
  return ModelClients::make(provider, base, parsed, loopbackTransport(), ModelClients::retryPolicy,
                            waits.sleeper());
}

// The ModelError that `call` fails with; a test failure when it does not.
inline std::optional<ModelError> modelErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ModelError& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "another error: " << error.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "no error";
  return std::nullopt;
}

inline Answer json(std::string body, int status = 200, FakeModelService::Fields headers = {}) {
  return Answer{status, std::move(body), std::move(headers)};
}

// An address on 127.0.0.1 where nothing listens: a port that was just free.
inline std::string refusingBase() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

} // namespace velmora::test
