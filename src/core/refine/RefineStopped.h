#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// A cleanup ended between chunks because the user asked the job to stop;
// nothing of it is kept.
class RefineStopped : public Error {
public:
  RefineStopped() : Error("stopped") {}
  bool operator==(const RefineStopped&) const { return true; }
};

} // namespace velmora
