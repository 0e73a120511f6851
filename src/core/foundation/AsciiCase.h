#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora {

// The text with A to Z made lower-case and every other byte left alone, as
// URL schemes, host names, media types and hexadecimal digits compare.
inline std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return result;
}

} // namespace velmora
