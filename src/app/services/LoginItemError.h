#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// Start at login could not be switched on or off.
class LoginItemError : public Error {
public:
  using Error::Error;
};

} // namespace velmora
