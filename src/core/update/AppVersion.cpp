/*
 * Turns text into a three-number version and back, and hashes it. One bad part rejects the whole
 * text.
 */
#include "core/update/AppVersion.h"

#include "core/update/VersionPart.h"

#include <fmt/format.h>

namespace velmora {

namespace {

// Application versions admit no leading zero, unlike system versions.
std::optional<std::int64_t> appVersionNumber(std::string_view part) {
  // The size test lets a lone "0" through, while "07" and "00" are refused.
  if (part.size() > 1 && part.front() == '0') return std::nullopt;
  return wholeNumber(part);
}

} // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
  const auto parts = versionParts(text);
  if (parts.size() != 3) return std::nullopt;
  const auto major = appVersionNumber(parts[0]);
  const auto minor = appVersionNumber(parts[1]);
  const auto patch = appVersionNumber(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return AppVersion{*major, *minor, *patch};
}

std::string AppVersion::description() const { return fmt::format("{}.{}.{}", major, minor, patch); }

} // namespace velmora

// Uses the same fields as the defaulted comparison, so equal versions hash alike.
std::size_t std::hash<velmora::AppVersion>::operator()(const velmora::AppVersion& version) const noexcept {
  return velmora::hashVersionFields(version.major, version.minor, version.patch);
}
