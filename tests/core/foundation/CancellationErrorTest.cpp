/*
 * Checks that a cancellation is recognised in an exception pointer both bare and under two layers
 * of ContextError, while a wrapped ordinary error, a standard exception and a null pointer are not
 * taken for one.
 */
#include "core/foundation/CancellationError.h"
#include "core/foundation/ContextError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

TEST(CancellationErrorTest, IsFoundThroughWrappers) {
  const auto cancelled = std::make_exception_ptr(CancellationError());
  EXPECT_TRUE(isCancellation(cancelled));
  EXPECT_TRUE(isCancellation(
      std::make_exception_ptr(ContextError("b", std::make_exception_ptr(ContextError("a", cancelled))))));
  EXPECT_FALSE(
      isCancellation(std::make_exception_ptr(ContextError("a", std::make_exception_ptr(Error("x"))))));
  EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_FALSE(isCancellation(nullptr));
}

} // namespace
} // namespace velmora
