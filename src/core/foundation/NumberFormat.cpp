/*
 * Rewrites the shortest digits that std::to_chars yields into one fixed number style. The layout
 * step reduces the text to a sign, bare significant digits and the position of the decimal point,
 * then picks plain or scientific notation by the exponent of the leading digit. Doubles and floats
 * differ only in their digits and exponent limits.
 */
#include "core/foundation/NumberFormat.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace velmora::NumberFormat {
namespace {

// The exponent after "e"; a leading "+" is allowed, and anything that does
// not read fully as an integer counts as 0.
int readExponent(std::string_view text) {
  // std::from_chars rejects a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int exponent = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return exponent;
}

// Digits "25" with exponent -7 give "2.5e-7"; a single digit gets no decimal point, as in "1e+16".
std::string scientific(const std::string& sign, const std::string& digits, std::int64_t exponent) {
  std::string result = sign + digits.front();
  if (digits.size() > 1) result.append(".").append(digits, 1);
  result += exponent >= 0 ? "e+" : "e-";
  result += std::to_string(exponent >= 0 ? exponent : -exponent);
  return result;
}

// `point` counts the digits before the decimal point and may be negative. For digits "15", point 4
// gives "1500.0", point 1 gives "1.5" and point -1 gives "0.015".
std::string plain(const std::string& sign, const std::string& digits, std::int64_t point) {
  auto length = static_cast<std::int64_t>(digits.size());
  if (point >= length)
    return sign + digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  if (point > 0) {
    auto integerDigits = static_cast<std::size_t>(point);
    return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
  }
  return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
}

// Instantiated per type, so a float gets the digits that identify it as a float: 0.1f gives "0.1",
// not the longer digits of its double value.
template <typename Float> std::string shortestRoundTripText(Float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

} // namespace

std::string layout(std::string_view shortestText, ExponentRange fixedExponents) {
  std::string_view text = shortestText;
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }

  std::int64_t exponent = 0;
  std::string_view mantissa = text;
  if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    exponent = readExponent(text.substr(e + 1));
    mantissa = text.substr(0, e);
  }

  auto dot = mantissa.find('.');
  std::string_view integerDigits = mantissa.substr(0, dot);
  std::string_view fractionDigits =
      dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  std::string digits = std::string(integerDigits) + std::string(fractionDigits);
  // For "1.25e-3" the digits are "125" and point is 1 - 3 = -2, which ends as "0.00125".
  std::int64_t point = static_cast<std::int64_t>(integerDigits.size()) + exponent;

  auto firstSignificant = digits.find_first_not_of('0');
  // Zero has no leading digit to measure, so it leaves here with its sign kept: "-0" becomes
  // "-0.0".
  if (firstSignificant == std::string::npos) return sign + "0.0";
  digits.erase(0, firstSignificant);
  // Each leading zero removed moves the point left: "0.05" goes from "005" with point 1 to "5"
  // with point -1. Trailing zeros can go without moving it.
  point -= static_cast<std::int64_t>(firstSignificant);
  digits.erase(digits.find_last_not_of('0') + 1);

  std::int64_t leadingExponent = point - 1;
  if (leadingExponent < fixedExponents.lowest || leadingExponent > fixedExponents.highest)
    return scientific(sign, digits, leadingExponent);
  return plain(sign, digits, point);
}

std::string formatDouble(double value) { return layout(shortestRoundTripText(value), doubleExponents); }

std::string formatFloat(float value) { return layout(shortestRoundTripText(value), floatExponents); }

} // namespace velmora::NumberFormat
