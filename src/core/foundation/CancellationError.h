#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// The caller's std::stop_token was triggered while a blocking call ran. It is
// told apart from every failure so that no retry loop repeats it.
class CancellationError : public Error {
public:
  CancellationError() : Error("cancelled") {}
};

} // namespace velmora
