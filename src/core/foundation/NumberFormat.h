#pragma once

#include <string>
#include <string_view>

namespace velmora::NumberFormat {

struct ExponentRange {
  int lowest;
  int highest;
};

inline constexpr ExponentRange doubleExponents{-5, 15};
inline constexpr ExponentRange floatExponents{-6, 12};

// Lays out the shortest round-trip decimal text of a finite float as a JSON
// number: plain notation while the exponent lies in `fixedExponents`,
// otherwise d.ddde+X / d.ddde-X; whole numbers end in ".0".
std::string layout(std::string_view shortestText, ExponentRange fixedExponents);

// The JSON number text of a finite value (shortest round-trip digits, laid out).
std::string formatDouble(double value);
std::string formatFloat(float value);

} // namespace velmora::NumberFormat
