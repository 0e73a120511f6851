/*
 * Rethrows the error to learn its type; Error is caught before its base std::exception, and null
 * is answered first.
 */
#include "core/foundation/Error.h"

namespace velmora {

std::string describeError(const std::exception_ptr& error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const Error& known) {
    return known.description();
  } catch (const std::exception& standard) {
    return standard.what();
  } catch (...) {
    return "unknown error";
  }
}

} // namespace velmora
