#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// An optional "+" or "-" followed by at least one ASCII digit and nothing
// else (no white space), within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

} // namespace velmora
