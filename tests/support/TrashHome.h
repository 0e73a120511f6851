#pragma once

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace velmora::test {

// GIO reads the home and data folders once per process: a test program that
// moves things to the user's real Trash points them at a temporary folder
// before any test runs, on the file system of the test archives, so that the
// user's own Trash is never touched. Registered once per program with
// `registered()`.
class TrashHome : public ::testing::Environment {
public:
  // Adds the environment to the test program the first time it is called.
  static bool registered();
  static const std::filesystem::path& dataHome() { return dataHome_; }
  static std::filesystem::path trash() { return dataHome_ / "Trash"; }

  // What the Trash holds that was moved from within `folder`: where each
  // item came from, in the order of the names of their information files.
  static std::vector<std::filesystem::path> originalsWithin(const std::filesystem::path& folder);
  // Puts the item moved from `original` back there, as a file manager does:
  // the item goes back and its information file goes.
  static void putBack(const std::filesystem::path& original);
  // Empties the Trash for good.
  static void empty();

  void SetUp() override;
  void TearDown() override { home_.reset(); }

private:
  std::unique_ptr<TempDir> home_;
  static inline std::filesystem::path dataHome_;
};

} // namespace velmora::test
