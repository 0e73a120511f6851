/*
 * Converts between warning kinds and their raw numbers and answers questions about warnings. Both
 * conversions rely on the kinds being numbered from zero without gaps and on warningKindCount
 * matching the enum.
 */
#include "core/status/Warning.h"

#include <algorithm>

namespace velmora {

std::optional<WarningKind> warningKindFromRawValue(int raw) {
  // The cast checks nothing itself, so the range must be tested first.
  if (raw < 0 || raw >= warningKindCount) return std::nullopt;
  return static_cast<WarningKind>(raw);
}

std::array<WarningKind, warningKindCount> allWarningKinds() {
  std::array<WarningKind, warningKindCount> kinds{};
  for (int raw = 0; raw < warningKindCount; ++raw)
    kinds[static_cast<std::size_t>(raw)] = static_cast<WarningKind>(raw);
  return kinds;
}

std::optional<CapturePermission> permission(WarningKind kind) {
  switch (kind) {
  case WarningKind::microphoneRefused:
    return CapturePermission::microphone;
  case WarningKind::systemAudioRefused:
    return CapturePermission::systemAudio;
  case WarningKind::screenRefused:
    return CapturePermission::screen;
  // A new kind about a refused permission yields none until it has its own case above.
  default:
    return std::nullopt;
  }
}

bool needsAttention(const std::vector<Warning>& warnings) {
  return std::any_of(warnings.begin(), warnings.end(),
                     [](const Warning& warning) { return warning.needsAttention; });
}

} // namespace velmora
