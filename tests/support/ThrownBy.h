#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::test {

// The error `body` throws, or a test failure when it throws none.
template <typename ErrorType, typename Body> ErrorType thrownBy(Body body) {
  try {
    body();
  } catch (const ErrorType& error) {
    return error;
  }
  ADD_FAILURE() << "nothing was thrown";
  throw std::logic_error("no error");
}

} // namespace velmora::test
