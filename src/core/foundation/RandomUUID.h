#pragma once

#include <string>

namespace velmora {

// A new random (version 4) UUID in upper-case text, as
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; fails with Error when the
// system's random source does.
std::string randomUUID();

} // namespace velmora
