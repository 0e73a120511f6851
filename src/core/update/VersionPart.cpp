/*
 * Splits version text at its dots, reads one part as a number and hashes the three fields.
 */
#include "core/update/VersionPart.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <system_error>

namespace velmora {

std::vector<std::string_view> versionParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  // After a trailing dot `start` equals the text's size, which substr accepts, so "1.2." ends with
  // an empty piece.
  parts.push_back(text.substr(start));
  return parts;
}

std::optional<std::int64_t> wholeNumber(std::string_view part) {
  const auto isDigit = [](char byte) { return byte >= '0' && byte <= '9'; };
  // from_chars alone would accept "-5" and would stop quietly before the "x" of "5x".
  if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // With only digits left, this catches overflow, such as 9223372036854775808.
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

std::size_t hashVersionFields(std::int64_t major, std::int64_t minor, std::int64_t patch) noexcept {
  std::size_t seed = 0;
  for (const std::int64_t field : {major, minor, patch}) {
    // Mixing in the shifted seed makes the order of the fields count.
    seed ^= std::hash<std::int64_t>{}(field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

} // namespace velmora
