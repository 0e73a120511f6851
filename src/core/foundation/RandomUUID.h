#pragma once

#include <string>

namespace velmora {

// A fresh version-4 UUID from the system's random source, in its canonical
// upper-case text form (8-4-4-4-12 hexadecimal digits).
std::string randomUUID();

} // namespace velmora
