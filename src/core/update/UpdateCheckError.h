#pragma once

#include "core/foundation/Error.h"
#include "core/http/TransportError.h"

namespace velmora {

// Why a look for a newer version failed. Only the case survives (with the
// status or the transport's kind): the server's and the transport's own texts
// are dropped, and the description is fixed per case.
class UpdateCheckError : public Error {
public:
  enum class Kind { status, transport, malformed, tooLarge, wrongHost };

  // "the update server answered HTTP <status>"
  static UpdateCheckError status(int status);
  // One text per kind of network failure.
  static UpdateCheckError transport(TransportError::Kind kind);
  // "the update server's answer could not be read"
  static UpdateCheckError malformed();
  // "the update server's answer is too large"
  static UpdateCheckError tooLarge();
  // "the update server named an image elsewhere"
  static UpdateCheckError wrongHost();

  Kind kind() const { return kind_; }
  // The status of `status`; 0 otherwise.
  int httpStatus() const { return status_; }
  // The kind of `transport`; `other` otherwise.
  TransportError::Kind transportKind() const { return transportKind_; }

  bool operator==(const UpdateCheckError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && transportKind_ == other.transportKind_;
  }

private:
  UpdateCheckError(Kind kind, std::string description, int status = 0,
                   TransportError::Kind transportKind = TransportError::Kind::other);

  Kind kind_;
  int status_;
  TransportError::Kind transportKind_;
};

} // namespace velmora
