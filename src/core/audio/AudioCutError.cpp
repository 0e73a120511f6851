/*
 * Builds the two kinds of cut error, giving the base class a prefixed message while the bare
 * detail stays apart for comparison.
 */
#include "core/audio/AudioCutError.h"

namespace velmora {

namespace {
constexpr const char* prefix = "cannot cut the audio: ";
}

AudioCutError::AudioCutError(Kind kind, std::string detail, std::string description)
    : Error(std::move(description)), kind_(kind), detail_(std::move(detail)) {}

AudioCutError AudioCutError::unsupported(std::string detail) {
  // Must be built before the next line moves `detail` away.
  std::string description = prefix + detail;
  return AudioCutError(Kind::unsupported, std::move(detail), std::move(description));
}

AudioCutError AudioCutError::empty() {
  return AudioCutError(Kind::empty, "", std::string(prefix) + "the ranges cover nothing");
}

} // namespace velmora
