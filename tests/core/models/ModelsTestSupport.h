#pragma once

#include "core/foundation/CancellationError.h"
#include "core/http/CurlTransport.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelError.h"
#include "support/FakeModelService.h"
#include "support/LoopbackTransport.h"
#include "support/RecordedWaits.h"
#include "support/ThrownBy.h"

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

inline Answer json(std::string body, int status = 200, FakeModelService::Fields headers = {}) {
  return Answer{status, std::move(body), std::move(headers)};
}

// One answer to a generation and what the client makes of it: the text, or
// the problem it fails with.
struct AnswerCase {
  const char* name;
  std::string body;
  std::optional<std::string> text;
  ModelError::AnswerProblem problem = ModelError::AnswerProblem::failed;
};

// Has the fake give each answer to a POST to `path`, with `requestID` in
// the header "x-request-id", and checks what the client returns.
inline void expectAnswers(FakeModelService& fake, const std::string& path, const ModelClient& client,
                          const std::vector<AnswerCase>& cases, const std::string& requestID) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("POST", path, {json(c.body, 200, {{"x-request-id", requestID}})});
    const GenerateRequest request{"m", "s", "u", 1};
    if (c.text) {
      EXPECT_EQ(client.generate(request), (GenerateResult{*c.text, requestID}));
    } else {
      EXPECT_EQ(thrownBy<ModelError>([&] { client.generate(request); }),
                ModelError::answer(client.provider(), c.problem, requestID));
    }
  }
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
