#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// A request body read from a file did not hold the bytes whose SHA-256 the
// request declared: the file changed after it was hashed. The request was
// not sent whole; another attempt would only send the same mismatch.
class BodyChangedError : public Error {
public:
  BodyChangedError() : Error("the file changed while it was sent") {}
};

} // namespace velmora
