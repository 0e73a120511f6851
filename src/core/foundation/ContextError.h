#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// Wraps an error with a short phrase naming the step that failed. Reads as
// "<context>: <underlying description>".
class ContextError : public Error {
public:
  ContextError(std::string context, std::exception_ptr underlying);

  const std::string& context() const noexcept { return context_; }
  const std::exception_ptr& underlying() const noexcept { return underlying_; }
  std::exception_ptr underlyingError() const override { return underlying_; }

private:
  std::string context_;
  std::exception_ptr underlying_;
};

// Runs `body`; any exception it throws is rethrown wrapped in a ContextError.
template <typename Body> decltype(auto) withContext(const std::string& context, Body&& body) {
  try {
    return body();
  } catch (...) {
    throw ContextError(context, std::current_exception());
  }
}

} // namespace velmora
