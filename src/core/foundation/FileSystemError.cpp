/*
 * Words a failed system call as an error, and gets the number back out of a caught exception by
 * rethrowing it and letting the catch clauses sort it by type.
 */
#include "core/foundation/FileSystemError.h"

#include <cstring>
#include <system_error>

namespace velmora {

// The base is initialised first, so the message is built from `operation` before the member moves
// it away.
FileSystemError::FileSystemError(std::string operation, std::int32_t code)
    : Error(operation + " failed: " + std::strerror(code)), operation_(std::move(operation)), code_(code) {}

namespace {
std::optional<std::int32_t> ownPosixCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemError& failure) {
    return failure.code();
  } catch (const std::system_error& failure) {
    // Other categories number their errors in their own way, so their values are no errno.
    const auto& category = failure.code().category();
    if (category == std::generic_category() || category == std::system_category())
      return failure.code().value();
  } catch (...) {
  }
  return std::nullopt;
}
} // namespace

std::optional<std::int32_t> posixCode(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  // An error's own code wins over that of the one it wraps.
  if (auto code = ownPosixCode(error)) return code;
  try {
    std::rethrow_exception(error);
  } catch (const Error& wrapper) {
    if (auto inner = wrapper.underlyingError()) return ownPosixCode(inner);
  } catch (...) {
  }
  return std::nullopt;
}

} // namespace velmora
