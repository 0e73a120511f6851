#pragma once

#include <string_view>

namespace velmora {

// Writes every byte to an open descriptor, resuming after short writes and
// interruptions. Throws FileSystemError("write", errno).
void writeAll(int descriptor, std::string_view bytes);

} // namespace velmora
