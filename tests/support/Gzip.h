#pragma once

#include <string>
#include <string_view>

namespace velmora::test {

// The bytes in the gzip format, as a server sends a body with
// "Content-Encoding: gzip".
std::string gzipped(std::string_view bytes);

} // namespace velmora::test
