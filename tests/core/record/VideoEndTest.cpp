/*
 * Pins down how the ways a video or a recording can end are sorted: from a stream's error code to
 * an end, from an end to whether the video is kept, and which recording ends count as happening by
 * themselves.
 */
#include "core/record/VideoEnd.h"
#include "core/record/RecordingEnd.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora {
namespace {

TEST(VideoEndTest, StreamErrorCodesMapToTheirEnd) {
  struct Row {
    std::optional<std::int64_t> code;
    VideoEnd end;
  };
  // Each mapped code is tested with its neighbours, -3823 and -3821 around -3822, so a range that
  // is too wide shows. Unknown codes and a missing one fall back to a failed stream.
  const std::vector<Row> table = {
      {-3823, VideoEnd::streamFailed},        {-3822, VideoEnd::lowDiskSpace},
      {-3821, VideoEnd::streamFailed},        {-3816, VideoEnd::streamFailed},
      {-3815, VideoEnd::sourceGone},          {-3813, VideoEnd::sourceGone},
      {-3812, VideoEnd::streamFailed},        {0, VideoEnd::streamFailed},
      {std::nullopt, VideoEnd::streamFailed},
  };
  for (const auto& row : table) {
    EXPECT_EQ(videoEndFromStreamErrorCode(row.code), row.end) << row.code.value_or(0);
  }
}

TEST(VideoEndTest, OnlyAFailedWriterLosesTheVideo) {
  for (const auto end : allVideoEnds) {
    EXPECT_EQ(keepsVideo(end), end != VideoEnd::writerFailed) << rawValue(end);
  }
}

TEST(RecordingEndTest, OnlyTheEndsTheUserDidNotAskForAreByItself) {
  std::vector<std::string_view> byItself;
  for (const auto end : allRecordingEnds) {
    if (isByItself(end)) byItself.push_back(rawValue(end));
  }
  // The order is that of allRecordingEnds, so reordering that list fails here too.
  EXPECT_EQ(byItself, (std::vector<std::string_view>{"sleep", "deviceLost", "diskFull"}));
}

} // namespace
} // namespace velmora
