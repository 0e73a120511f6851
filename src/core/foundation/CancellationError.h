#pragma once

#include "core/foundation/Error.h"

#include <exception>

namespace velmora {

// The caller's std::stop_token was triggered while a blocking call ran. It is
// told apart from every failure so that no retry loop repeats it.
class CancellationError : public Error {
public:
  CancellationError() : Error("cancelled") {}
};

// Whether the error, or one it wraps (at most 64 deep), is a cancellation.
bool isCancellation(std::exception_ptr error);

} // namespace velmora
