#pragma once

#include "core/http/HTTPBody.h"
#include "core/http/HTTPHeaders.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora {

// What a client asks a transport to send.
// Every member has an explicit default so that designated initialisers may
// leave it out without g++ warning about a missing initialiser.
struct HTTPRequest {
  std::string method = "GET";
  // The full request URL, query included.
  std::string url = {};
  HTTPHeaders headers = {};
  HTTPBody body = {};
  // The request's own idle limit; absent leaves the transport's in force.
  std::optional<std::chrono::nanoseconds> timeout = std::nullopt;
  // Whether a content coding of the answer (gzip and the like) is undone, so
  // that the body is the resource itself. Off, the body stays byte for byte
  // as it travelled, for callers that check it against digests of those bytes.
  bool decodeContent = false;

  bool operator==(const HTTPRequest&) const = default;
};

} // namespace velmora
