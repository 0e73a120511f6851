#pragma once

#include "core/foundation/Error.h"

#include <string>
#include <string_view>

namespace velmora {

// A failure the sound server's client library reported, with its own error
// code; the description is the library's text of that code. A client library
// that cannot be loaded is "not supported", with the loader's text.
class SoundServerError : public Error {
public:
  static constexpr std::string_view domain = "pulseaudio";

  explicit SoundServerError(int code);
  SoundServerError(int code, std::string description);

  int code() const { return code_; }

private:
  int code_;
};

} // namespace velmora
