#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Counts in the status texts: the singular form for exactly one, the number
// and the plural form for every other number, 0 included.
namespace velmora::CountText {

// "1 recording", "0 recordings", "12 recordings".
std::string recordings(std::int64_t count);
// "1 file", "3 files".
std::string files(std::int64_t count);
// The number with `singular` for one, else with `plural`.
std::string counted(std::int64_t count, std::string_view singular, std::string_view plural);

} // namespace velmora::CountText
