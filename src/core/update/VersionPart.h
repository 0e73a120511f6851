#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// The pieces of a version text between its "." characters, empty pieces kept:
// "1..3" has three pieces and "1.2.3." four. No white space is trimmed.
std::vector<std::string_view> versionParts(std::string_view text);

// The value of one part of a version text: ASCII digits only, leading zeros
// allowed, at most the largest signed 64-bit value; none for anything else,
// the empty text included.
std::optional<std::int64_t> wholeNumber(std::string_view part);

// One hash of a version's three fields, shared by both version types.
std::size_t hashVersionFields(std::int64_t major, std::int64_t minor, std::int64_t patch) noexcept;

} // namespace velmora
