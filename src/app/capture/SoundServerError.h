#pragma once

#include "core/foundation/Error.h"

#include <string_view>

namespace velmora {

// A failure the sound server's client library reported, with its own error
// code; the description is the library's text of that code.
class SoundServerError : public Error {
public:
  static constexpr std::string_view domain = "pulseaudio";

  explicit SoundServerError(int code);

  int code() const { return code_; }

private:
  int code_;
};

} // namespace velmora
