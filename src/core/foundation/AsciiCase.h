#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora {

// A to Z made lower-case and every other byte left alone, as URL schemes,
// host names, header names, media types and hexadecimal digits compare.
inline char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](char c) { return asciiLowercased(c); });
  return result;
}

// A to Z, a to z or 0 to 9: what names, identifiers and file extensions
// allow, whatever the process's locale counts as a letter.
inline bool asciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether two texts are equal once A to Z are made lower-case.
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLowercased(x) == asciiLowercased(y); });
}

} // namespace velmora
