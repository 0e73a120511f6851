/*
 * Checks the sign and the first digit by hand, then leaves the digits and the range to
 * std::from_chars.
 */
#include "core/foundation/DecimalInteger.h"

#include <charconv>

namespace velmora {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
  if (text.size() <= (hasSign ? 1u : 0u)) return std::nullopt;
  // Refuses "+-5", which would otherwise lose its plus and be read as -5.
  const char first = text[hasSign ? 1 : 0];
  if (first < '0' || first > '9') return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

} // namespace velmora
