#pragma once

#include "core/foundation/Error.h"

#include <cstdint>
#include <exception>
#include <string>

namespace velmora {

// The error of the audio capture and of the movie writer.
class CaptureError : public Error {
public:
  enum class Kind { status, noMicrophone, noTap, noAggregateDevice };

  // A call of the sound server or the media library that failed with `code`.
  static CaptureError status(std::string call, std::int32_t code);
  static CaptureError of(Kind kind);

  Kind kind() const { return kind_; }

  // The text of any error for a log line: a CaptureError's description; a
  // sound server's error as its domain, a space and its code; any other
  // error's own text.
  static std::string code(const std::exception_ptr& error);

private:
  CaptureError(Kind kind, std::string description);

  Kind kind_;
};

} // namespace velmora
