/*
 * Errors are made only through the named factories, each of which pairs a kind with its fixed text
 * and fills in just the detail that belongs to it. The other details keep their defaults, which
 * lets equality compare the fields without looking at the text.
 */
#include "core/update/UpdateCheckError.h"

#include <string>

namespace velmora {

namespace {

std::string transportDescription(TransportError::Kind kind) {
  // Every kind is listed and there is no default label, so a compiler can warn when a new kind
  // lacks a text.
  switch (kind) {
  case TransportError::Kind::cannotConnect:
    return "the update server refused the connection";
  case TransportError::Kind::connect:
    return "the update server could not be reached";
  case TransportError::Kind::timeout:
    return "the update server did not answer in time";
  case TransportError::Kind::request:
  case TransportError::Kind::other:
    break;
  }
  return "the request to the update server failed";
}

} // namespace

UpdateCheckError::UpdateCheckError(Kind kind, std::string description, int status,
                                   TransportError::Kind transportKind)
    : Error(std::move(description)), kind_(kind), status_(status), transportKind_(transportKind) {}

UpdateCheckError UpdateCheckError::status(int status) {
  return {Kind::status, "the update server answered HTTP " + std::to_string(status), status};
}

UpdateCheckError UpdateCheckError::transport(TransportError::Kind kind) {
  // The 0 is spelled out only to reach the transport kind, the last parameter.
  return {Kind::transport, transportDescription(kind), 0, kind};
}

UpdateCheckError UpdateCheckError::malformed() {
  return {Kind::malformed, "the update server's answer could not be read"};
}

UpdateCheckError UpdateCheckError::tooLarge() {
  return {Kind::tooLarge, "the update server's answer is too large"};
}

UpdateCheckError UpdateCheckError::wrongHost() {
  return {Kind::wrongHost, "the update server named an image elsewhere"};
}

} // namespace velmora
