/*
 * Builds encode errors whose message starts with a prefix chosen by kind, while the stored detail
 * goes without it.
 */
#include "core/audio/AudioEncodeError.h"

namespace velmora {

// The base copies `detail` before the member moves it.
AudioEncodeError::AudioEncodeError(Kind kind, std::string detail)
    : Error((kind == Kind::file ? "audio file: " : "audio encoder: ") + detail), kind_(kind),
      detail_(std::move(detail)) {}

AudioEncodeError AudioEncodeError::file(std::string detail) {
  return AudioEncodeError(Kind::file, std::move(detail));
}

AudioEncodeError AudioEncodeError::encoder(std::string detail) {
  return AudioEncodeError(Kind::encoder, std::move(detail));
}

} // namespace velmora
