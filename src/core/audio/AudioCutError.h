#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// The error of reading, packing and cutting the two kept audio formats
// without decoding them.
class AudioCutError : public Error {
public:
  enum class Kind { unsupported, empty };

  // The audio cannot be handled; `detail` says why ("not an Ogg file", ...).
  static AudioCutError unsupported(std::string detail);
  // A cut selected nothing.
  static AudioCutError empty();

  Kind kind() const { return kind_; }
  // The detail of an unsupported file; empty for `empty`.
  const std::string& detail() const { return detail_; }

  bool operator==(const AudioCutError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_;
  }

private:
  AudioCutError(Kind kind, std::string detail, std::string description);

  Kind kind_;
  std::string detail_;
};

} // namespace velmora
