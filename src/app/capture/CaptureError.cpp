/*
 * Turns failures into text: a kind chosen by the caller gets a fixed description, a failed call
 * gets its name and number, and a caught exception becomes a log line.
 */
#include "app/capture/CaptureError.h"

#include "app/capture/SoundServerError.h"

#include <fmt/format.h>

namespace velmora {

namespace {

std::string describe(CaptureError::Kind kind) {
  switch (kind) {
  case CaptureError::Kind::noMicrophone:
    return "no default input device";
  case CaptureError::Kind::noTap:
    return "the process tap was not made";
  case CaptureError::Kind::noAggregateDevice:
    return "the aggregate device was not made";
  case CaptureError::Kind::status:
    break;
  }
  // Reached for `status`, whose real text, with call and code, comes from status();
  // of(Kind::status) would give only this.
  return "capture failed";
}

} // namespace

CaptureError::CaptureError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

CaptureError CaptureError::status(std::string call, std::int32_t code) {
  return CaptureError(Kind::status, fmt::format("{} failed with status {}", call, code));
}

CaptureError CaptureError::of(Kind kind) { return CaptureError(kind, describe(kind)); }

// Rethrows to tell the error's type, so `error` must hold an exception: rethrowing a null pointer
// is undefined.
std::string CaptureError::code(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SoundServerError& failure) {
    return fmt::format("{} {}", SoundServerError::domain, failure.code());
  } catch (...) {
    return describeError(error);
  }
}

} // namespace velmora
