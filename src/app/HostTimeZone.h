#pragma once

#include <string>

namespace velmora {

// The identifier of the system's current time zone, as ICU reads it.
std::string hostTimeZone();

} // namespace velmora
