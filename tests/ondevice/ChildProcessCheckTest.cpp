/*
 * Checks that work tried in a child process reports its outcome as true or false without harming
 * this process, and that a trial is remembered for a model file until the file changes.
 */
#include "ondevice/ChildProcessCheck.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

TEST(ChildProcessCheckTest, AChildThatFailsOrDiesIsAFailure) {
  EXPECT_TRUE(succeedsInChildProcess([] { return true; }));
  EXPECT_FALSE(succeedsInChildProcess([] { return false; }));
  // An exception that is no std::exception and an abort both come back as false; run in this
  // process, the abort would end the tests.
  EXPECT_FALSE(succeedsInChildProcess([]() -> bool { throw 1; }));
  EXPECT_FALSE(succeedsInChildProcess([]() -> bool { std::abort(); }));
}

TEST(ChildProcessCheckTest, AModelIsTriedOnceUntilItsFileChanges) {
  test::TempDir dir;
  const auto model = dir / "model.bin";
  test::writeFile(model, "weights");
  int made = 0;
  // The child increments its own copy of made, so two loads leave 2 here.
  const auto create = [&] { return new int(++made); };
  const auto destroy = [](int* object) { delete object; };

  for (int load = 0; load < 2; ++load) delete createTriedInChildProcess({model}, create, destroy);
  EXPECT_EQ(made, 2) << "the child's making is not counted here; each load makes one";
  EXPECT_TRUE(triedBefore({model}));

  // The new content also differs in length, 13 bytes against 7.
  test::writeFile(model, "other weights");
  EXPECT_FALSE(triedBefore({model})) << "a replaced file is tried again";
  EXPECT_FALSE(triedBefore({dir / "missing.bin"}));
}

} // namespace
} // namespace velmora
