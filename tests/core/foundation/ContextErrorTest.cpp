/*
 * Checks how a failure gains context and still yields its cause. ContextError puts its own step
 * before the wrapped error's description, withContext turns what its callable throws into such an
 * error, and posixCode gets the errno value back out of a system failure.
 */
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace velmora {
namespace {

TEST(ContextErrorTest, ReadsAsAPathOfSteps) {
  auto inner = std::make_exception_ptr(ContextError("reading the list", std::make_exception_ptr(Error("boom"))));
  ContextError outer("cannot sync", inner);
  EXPECT_EQ(outer.description(), "cannot sync: reading the list: boom");
  EXPECT_EQ(outer.context(), "cannot sync");
}

TEST(ContextErrorTest, WithContextWrapsAnyFailure) {
  try {
    withContext("cannot open lock file", [] { throw std::runtime_error("denied"); });
    // Reached only if nothing was thrown; without it the test would then pass with nothing
    // checked.
    FAIL();
  } catch (const ContextError& error) {
    EXPECT_EQ(error.description(), "cannot open lock file: denied");
  }
}

TEST(PosixCodeTest, FindsTheCodeOneLevelDeep) {
  auto direct = std::make_exception_ptr(FileSystemError("rename", ENOENT));
  EXPECT_EQ(posixCode(direct), ENOENT);
  EXPECT_EQ(posixCode(std::make_exception_ptr(std::system_error(EACCES, std::generic_category()))), EACCES);
  auto wrapped = std::make_exception_ptr(ContextError("a", direct));
  EXPECT_EQ(posixCode(wrapped), ENOENT);
  // The search stops below one wrapper, so the ENOENT two levels down gives the same nullopt as an
  // error without a code.
  auto twice = std::make_exception_ptr(ContextError("b", wrapped));
  EXPECT_EQ(posixCode(twice), std::nullopt);
  EXPECT_EQ(posixCode(std::make_exception_ptr(Error("x"))), std::nullopt);
}

TEST(FileSystemErrorTest, NamesTheCallAndTheSystemMessage) {
  FileSystemError error("rename", ENOENT);
  EXPECT_EQ(error.description(), "rename failed: No such file or directory");
}

} // namespace
} // namespace velmora
