#pragma once

#include <string>

namespace velmora {

// The identifier of the time zone this machine runs in, as ICU reads it.
std::string hostTimeZone();

} // namespace velmora
