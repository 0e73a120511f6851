/*
 * Follows a chain of wrapped errors by rethrowing each link and catching it by type.
 */
#include "core/foundation/CancellationError.h"

namespace velmora {

bool isCancellation(std::exception_ptr error) {
  constexpr int longestChain = 64;
  for (int link = 0; error && link < longestChain; ++link) {
    try {
      std::rethrow_exception(error);
    } catch (const CancellationError&) {
      return true;
    } catch (const Error& wrapper) {
      // An error that wraps nothing gives null, which ends the loop.
      error = wrapper.underlyingError();
    } catch (...) {
      return false;
    }
  }
  return false;
}

} // namespace velmora
