#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// The numbering of network failures that messages, logs and stored failure
// records carry ("URLError -1004"). Whatever the HTTP library reports is
// translated into one of these numbers.
enum class URLErrorCode : int {
  unknown = -1,
  cancelled = -999,
  badURL = -1000,
  timedOut = -1001,
  unsupportedURL = -1002,
  cannotFindHost = -1003,
  cannotConnectToHost = -1004,
  networkConnectionLost = -1005,
  dnsLookupFailed = -1006,
  httpTooManyRedirects = -1007,
  resourceUnavailable = -1008,
  notConnectedToInternet = -1009,
  badServerResponse = -1011,
  zeroByteResource = -1014,
  cannotDecodeContentData = -1016,
  cannotParseResponse = -1017,
  internationalRoamingOff = -1018,
  callIsActive = -1019,
  dataNotAllowed = -1020,
  fileDoesNotExist = -1100,
  dataLengthExceedsMaximum = -1103,
  secureConnectionFailed = -1200,
  serverCertificateUntrusted = -1202,
};

// A failure to exchange a request and a response at all. An HTTP error
// status is never one: it comes back as a response.
class TransportError : public Error {
public:
  enum class Kind { cannotConnect, connect, timeout, request, other };

  TransportError(Kind kind, std::string message);
  explicit TransportError(URLErrorCode code);
  static TransportError notHTTPResponse();

  Kind kind() const { return kind_; }
  const std::string& message() const { return description(); }
  // Every kind but `other` is worth another attempt.
  bool isRetryable() const { return kind_ != Kind::other; }
  bool isTimeout() const { return kind_ == Kind::timeout; }

  bool operator==(const TransportError& other) const {
    return kind_ == other.kind_ && message() == other.message();
  }

private:
  Kind kind_;
};

} // namespace velmora
