#pragma once

#include "core/foundation/Version.h"

#include <string>

namespace velmora::HTTP {

// Sent as the User-Agent of every request that does not name its own.
inline const std::string userAgent = "velmora/" + std::string(velmoraVersion);

} // namespace velmora::HTTP
