#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::test {

// The text written `times` times in a row.
inline std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (std::size_t index = 0; index < times; ++index) result += text;
  return result;
}

} // namespace velmora::test
