#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A version of the operating system: the one that runs, or the least one a
// release needs. On Linux that is the version of the C library (glibc), the
// part of the system a build of the application depends on.
struct SystemVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;

  // One to three dot-separated decimal parts, leading zeros allowed, missing
  // trailing parts counting as 0; none for any other text.
  static std::optional<SystemVersion> parse(std::string_view text);

  // The version of the running system's C library; 0 if it cannot be read,
  // so that a release needing any version is never offered on a guess.
  static SystemVersion running();

  // The shortest form that reads back: "14", "14.2" or "14.0.1".
  std::string description() const;

  auto operator<=>(const SystemVersion&) const = default;
};

} // namespace velmora

template <> struct std::hash<velmora::SystemVersion> {
  std::size_t operator()(const velmora::SystemVersion& version) const noexcept;
};
