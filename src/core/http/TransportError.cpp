/*
 * Turns a failure number into an error with a kind and a text. The number is first mapped to a
 * kind, and the message is then worded from both. Since isRetryable looks only at the kind, moving
 * a number to another group here also changes whether it is retried.
 */
#include "core/http/TransportError.h"

#include <fmt/format.h>

namespace velmora {

namespace {

TransportError::Kind kindOf(URLErrorCode code) {
  using Kind = TransportError::Kind;
  switch (code) {
  case URLErrorCode::timedOut:
    return Kind::timeout;
  case URLErrorCode::cannotConnectToHost:
    return Kind::cannotConnect;
  case URLErrorCode::cannotFindHost:
  case URLErrorCode::dnsLookupFailed:
  case URLErrorCode::notConnectedToInternet:
  case URLErrorCode::networkConnectionLost:
  case URLErrorCode::internationalRoamingOff:
  case URLErrorCode::dataNotAllowed:
  case URLErrorCode::callIsActive:
    return Kind::connect;
  case URLErrorCode::badServerResponse:
  case URLErrorCode::zeroByteResource:
  case URLErrorCode::cannotParseResponse:
  case URLErrorCode::resourceUnavailable:
    return Kind::request;
  // Numbers not listed above, such as cancelled (-999) or secureConnectionFailed (-1200), end up
  // as other and so are not retryable.
  default:
    return Kind::other;
  }
}

std::string messageOf(TransportError::Kind kind, URLErrorCode code) {
  using Kind = TransportError::Kind;
  const int number = static_cast<int>(code);
  switch (kind) {
  case Kind::timeout:
    return "operation timed out";
  case Kind::cannotConnect:
    // The number stays in the text: cannotConnectToHost reads "connection refused (URLError
    // -1004)". The timeout text above goes without it.
    return fmt::format("connection refused (URLError {})", number);
  case Kind::connect:
    return fmt::format("connection failed (URLError {})", number);
  case Kind::request:
    return fmt::format("request failed (URLError {})", number);
  case Kind::other:
    break;
  }
  return fmt::format("network error (URLError {})", number);
}

} // namespace

TransportError::TransportError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

TransportError::TransportError(URLErrorCode code)
    : TransportError(kindOf(code), messageOf(kindOf(code), code)) {}

TransportError TransportError::notHTTPResponse() {
  return TransportError(Kind::request, "not an HTTP response");
}

} // namespace velmora
