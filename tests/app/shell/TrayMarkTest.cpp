#include "app/shell/TrayMark.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TrayMarkTest, MakesThePictureAnewOnlyWhenItsStateOrColourChanges) {
  TrayMark mark;
  EXPECT_TRUE(mark.changed(IconState::recording, Qt::black));
  // The ticks of a running recording.
  for (int tick = 0; tick < 10; ++tick) EXPECT_FALSE(mark.changed(IconState::recording, Qt::black)) << tick;
  EXPECT_TRUE(mark.changed(IconState::recording, Qt::white)) << "the desktop turned dark";
  EXPECT_TRUE(mark.changed(IconState::idle, Qt::white));
  EXPECT_FALSE(mark.changed(IconState::idle, Qt::white));
}

} // namespace
} // namespace velmora
