#pragma once

#include "core/http/HTTPRequest.h"
#include "core/http/HTTPResponse.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace velmora {

// The one way service clients exchange HTTP messages. An error status is an
// ordinary response; only a failure to exchange messages at all throws, as a
// TransportError. A triggered stop token throws CancellationError; the
// transport's own file work throws FileSystemError. Implementations may be
// called from several threads at once.
class Transport {
public:
  // Receives the count of body bytes received so far. It may be called from
  // another thread than the caller's and repeatedly with the same count.
  using Progress = std::function<void(std::int64_t bytesReceived)>;

  virtual ~Transport() = default;

  // Sends the request with its body; returns whatever status came back.
  virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop) = 0;

  // Sends the request without its body and receives the body into a file. On
  // 2xx the body replaces `destination` and the response body is empty; on
  // any other status the destination is left alone and the response carries
  // the beginning of the body received (the server's error text).
  virtual HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                                std::stop_token stop) = 0;

  // As above, reporting progress. A transport that cannot report progress
  // keeps this version, which never calls `progress`.
  virtual HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                                const Progress& progress, std::stop_token stop);
};

} // namespace velmora
