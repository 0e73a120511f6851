#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A version of the application: three numbers, ordered field by field.
struct AppVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;

  // Exactly three dot-separated decimal parts, none empty and none with a
  // leading zero (a lone "0" is fine); none for any other text.
  static std::optional<AppVersion> parse(std::string_view text);

  // major.minor.patch in plain decimal.
  std::string description() const;

  auto operator<=>(const AppVersion&) const = default;
};

} // namespace velmora

template <> struct std::hash<velmora::AppVersion> {
  std::size_t operator()(const velmora::AppVersion& version) const noexcept;
};
