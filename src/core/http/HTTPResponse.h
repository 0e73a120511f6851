#pragma once

#include "core/http/HTTPHeaders.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora {

// What came back: any status is a response, errors included.
// Every member has an explicit default so that designated initialisers may
// leave it out without g++ warning about a missing initialiser.
struct HTTPResponse {
  int status = 0;
  // In no meaningful order.
  HTTPHeaders headers = {};
  std::string body = {};
  // A download's successful body goes to its file instead: the lower-case
  // hex SHA-256 of the bytes written there, when the transport hashed them.
  std::optional<std::string> fileSHA256 = std::nullopt;

  bool isSuccess() const { return status >= 200 && status <= 299; }
  // "x-request-id", else "request-id".
  std::optional<std::string> requestID() const;
  // The delta-seconds form of "retry-after"; absent for anything else,
  // an HTTP date and negative numbers included.
  std::optional<std::chrono::seconds> retryAfter() const;

  bool operator==(const HTTPResponse&) const = default;
};

} // namespace velmora
