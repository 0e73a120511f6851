/*
 * Checks that a storage pause yields a single stop notice, since asking for the events also
 * records in the state that it was given.
 */
#include "core/sync/BucketNotices.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

TEST(BucketNoticesTest, APauseIsNotifiedOnce) {
  StorageState state;
  EXPECT_TRUE(BucketNotices::events(state).empty());
  EXPECT_EQ(state, StorageState());

  state.pause(StoragePause::noBucket);
  EXPECT_EQ(BucketNotices::events(state),
            std::vector<NotificationKind>{NotificationKind::storageStopped(StoragePause::noBucket)});
  EXPECT_TRUE(state.pauseNotified);
  EXPECT_TRUE(BucketNotices::events(state).empty());

  // After resuming, asking yields nothing and leaves a flag already set.
  state.resume();
  state.pauseNotified = true;
  EXPECT_TRUE(BucketNotices::events(state).empty());
  EXPECT_TRUE(state.pauseNotified);
}

} // namespace
} // namespace velmora
