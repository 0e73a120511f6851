/*
 * Checks the recording modes' stored names and the rule on disk space that a video has to pass
 * before it starts. The space is measured on the real volume and compared with what the system
 * reports.
 */
#include "core/record/VideoSpace.h"
#include "core/record/RecordingMode.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace velmora {
namespace {

TEST(RecordingModeTest, RawValuesAndVideo) {
  EXPECT_EQ(rawValue(RecordingMode::audioOnly), "audio");
  EXPECT_EQ(rawValue(RecordingMode::screen), "screen");
  EXPECT_EQ(rawValue(RecordingMode::window), "window");
  // Every mode has to survive the way to its raw value and back. The match is case-sensitive, so
  // "Audio" gives nothing.
  for (const auto mode : allRecordingModes) EXPECT_EQ(recordingModeFromRawValue(rawValue(mode)), mode);
  EXPECT_EQ(recordingModeFromRawValue("Audio"), std::nullopt);
  EXPECT_FALSE(hasVideo(RecordingMode::audioOnly));
  EXPECT_TRUE(hasVideo(RecordingMode::screen));
  EXPECT_TRUE(hasVideo(RecordingMode::window));
}

TEST(VideoSpaceTest, AStartNeedsFiveGigabytesOrUnknownSpace) {
  // The limit itself is enough, one byte less is not. Space that cannot be measured does not block
  // a start.
  EXPECT_TRUE(VideoSpace::allowsStart(5'000'000'000));
  EXPECT_FALSE(VideoSpace::allowsStart(4'999'999'999));
  EXPECT_TRUE(VideoSpace::allowsStart(std::nullopt));
}

TEST(VideoSpaceTest, AFolderNotMadeYetIsMeasuredOnItsVolume) {
  test::TempDir dir;
  struct statvfs volume;
  ASSERT_EQ(::statvfs(dir.path().c_str(), &volume), 0);
  // Blocks available to ordinary users times the fragment size, which is the unit statvfs counts
  // them in.
  const auto expected = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
  // None of these folders exist, so the measurement has to come from a parent that does.
  const auto measured = VideoSpace::freeBytes(dir / "archive/2025/04");
  ASSERT_TRUE(measured);
  // Other writers share the volume.
  EXPECT_NEAR(static_cast<double>(*measured), expected, 1e9);
  EXPECT_EQ(VideoSpace::freeBytes("not/an/absolute/path"), std::nullopt);
}

} // namespace
} // namespace velmora
