/*
 * Reads, prints and hashes system versions, and obtains the running one by parsing what glibc
 * reports about itself.
 */
#include "core/update/SystemVersion.h"

#include "core/update/VersionPart.h"

#include <fmt/format.h>
#include <gnu/libc-version.h>

namespace velmora {

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
  const auto parts = versionParts(text);
  // Also keeps the loop below within its three slots.
  if (parts.size() > 3) return std::nullopt;
  // Slots the text does not fill stay 0, so "14.2" becomes 14, 2, 0 and equals "14.2.0".
  std::int64_t numbers[3] = {0, 0, 0};
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const auto number = wholeNumber(parts[index]);
    if (!number) return std::nullopt;
    numbers[index] = *number;
  }
  return SystemVersion{numbers[0], numbers[1], numbers[2]};
}

SystemVersion SystemVersion::running() { return parse(gnu_get_libc_version()).value_or(SystemVersion{}); }

std::string SystemVersion::description() const {
  // Patch is tested first so that a zero minor before it is still printed, as in "14.0.1".
  if (patch != 0) return fmt::format("{}.{}.{}", major, minor, patch);
  if (minor != 0) return fmt::format("{}.{}", major, minor);
  return fmt::format("{}", major);
}

} // namespace velmora

std::size_t
std::hash<velmora::SystemVersion>::operator()(const velmora::SystemVersion& version) const noexcept {
  return velmora::hashVersionFields(version.major, version.minor, version.patch);
}
