/*
 * Records real displays and windows of the test X server and checks the finished movie with
 * ffmpeg's tools. A test builds a recorder from a capture filter, a file in its own temporary
 * folder and a callback that reports free space, then calls start(). recordFrames then gives the
 * movie its clock and waits for pictures, and end() has to come before the file is probed. Events
 * gathers what the recorder reports meanwhile, and its list is shared between the stream's
 * callback and the test, so a mutex guards it.
 */
#include "app/capture/ScreenRecorder.h"
#include "app/capture/CaptureError.h"
#include "app/capture/CaptureSources.h"

#include "MovieChecks.h"
#include "TestWindow.h"
#include "app/support/Eventually.h"
#include "support/AudioTools.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// Nanoseconds of the steady clock, which recordFrames passes as the time of its audio block.
std::uint64_t hostNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The recorder's events, collected from its stream.
class Events {
public:
  // The callback keeps a pointer to this object and may run while the test reads, so it appends
  // under the lock. The tests that check events subscribe before start(), so the list can be
  // compared from its first event on.
  explicit Events(const ScreenRecorder& recorder)
      : subscription_(recorder.events().subscribe([this](const CaptureEvent& event) {
          std::lock_guard lock(mutex_);
          events_.push_back(event);
        })) {}

  std::vector<CaptureEvent> now() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool has(const CaptureEvent& event) const {
    // Searches a copy: now() holds the lock only while copying, and taking it again here would
    // deadlock, because std::mutex is not recursive.
    const auto all = now();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // Waits for the stream's end: true once the recorder has ended it.
  std::vector<CaptureEvent> untilEnd() {
    // Replacing the subscription gives up the old one, and the list is read only after that. The
    // tests call this after end(), so the stream being waited for has been ended.
    subscription_ = {};
    return now();
  }

private:
  mutable std::mutex mutex_;
  std::vector<CaptureEvent> events_;
  // Must stay the last member: it is then set up after the mutex and the list its callback uses,
  // and destroyed before them.
  BufferedStream<CaptureEvent>::Subscription subscription_;
};

class ScreenRecorderTest : public testing::Test {
protected:
  test::TempDir dir;
  // Built from dir, so dir has to be declared first.
  std::filesystem::path url = dir / "video.mov.part";

  // Starts the movie's clock, as the audio pipeline's first block does, and
  // waits for `frames` frames to be written.
  static bool recordFrames(ScreenRecorder& recorder, std::int64_t frames) {
    // The block holds no samples; it only brings the time at which the movie starts.
    recorder.movie().appendAudio({}, 0, hostNow());
    // Gives up after 30 seconds and returns false, so callers assert on the result. The count is
    // compared with >= because several frames may arrive between two polls.
    return test::eventually([&] { return recorder.movie().frames() >= frames; }, std::chrono::seconds(30));
  }
};

TEST_F(ScreenRecorderTest, RecordsAScreenIntoTheMovie) {
  const auto displays = CaptureSources::displays();
  ASSERT_FALSE(displays.empty());
  // A fixed amount of free space, so that the first event can be compared exactly.
  ScreenRecorder recorder(displays.front(), url, [] { return std::optional<std::uint64_t>(7'000'000'000); });
  Events events(recorder);
  recorder.start();
  ASSERT_TRUE(recordFrames(recorder, 5));

  // The result is optional, so it is asserted before its fields are read.
  const auto written = recorder.end();
  ASSERT_TRUE(written);
  EXPECT_GE(written->frames, 5);
  EXPECT_GT(written->durationMs, 0U);
  const auto all = events.untilEnd();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), CaptureEvent::freeSpace(7'000'000'000));
  const auto video = test::streamOf(test::probe(url), "video");
  EXPECT_EQ(video.at("codec_name"), "hevc");
  EXPECT_EQ(video.at("width"), recorder.size().width);
  EXPECT_EQ(video.at("height"), recorder.size().height);
  // Never more than 15 pictures a second (within a tick of the track's clock).
  const auto times = test::videoTimes(url);
  // A fifteenth of a second is 90,000 / 15 = 6,000 ticks, and one tick less is allowed for
  // rounding. The loop starts at 1 because it compares each time with the one before.
  for (std::size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], 5'999.0 / 90'000) << "frame " << i;
}

TEST_F(ScreenRecorderTest, RecordsAWindowAcrossAResizeUntilItCloses) {
  test::TestWindow window;
  std::optional<CaptureFilter> filter;
  // The window appears some time after its process starts, so the list is polled; the predicate
  // also stores the filter that the rest of the test uses.
  ASSERT_TRUE(test::eventually([&] { return (filter = window.listed()).has_value(); }));
  // An empty optional stands for free space that could not be read, and has to reach the events as
  // nullopt.
  ScreenRecorder recorder(*filter, url, [] { return std::optional<std::uint64_t>(); });
  Events events(recorder);
  recorder.start();
  ASSERT_TRUE(recordFrames(recorder, 3));

  // A smaller window is still recorded, scaled to the video's size.
  window.resize(*filter, 120, 60);
  // Counted after the resize, so the three further frames have to be written while the window is
  // already smaller.
  const auto before = recorder.movie().frames();
  EXPECT_TRUE(test::eventually([&] { return recorder.movie().frames() >= before + 3; }));
  window.close();
  // The recorder notices the loss of its window on its own time, so the event is polled for. It
  // does not finish the movie: end() is still called and returns the result.
  EXPECT_TRUE(test::eventually([&] { return events.has(CaptureEvent::of(CaptureEvent::Kind::sourceGone)); }));
  const auto written = recorder.end();
  ASSERT_TRUE(written);
  EXPECT_GE(written->frames, 3);
  EXPECT_EQ(events.untilEnd().front(), CaptureEvent::freeSpace(std::nullopt)) << "free space unknown";
  // The width is that of the window at the start, although it was only 120 pixels wide later.
  EXPECT_EQ(test::streamOf(test::probe(url), "video").at("width"), 240);
}

// The mean grey level of the columns [from, to) of the movie's first picture.
double meanGrey(const std::filesystem::path& movie, const std::filesystem::path& scratch, int width, int from,
                int to) {
  // Decodes one picture to raw grey bytes: no header, one byte a pixel, row after row. The column
  // is therefore the index modulo the width: at width 240, byte 485 is column 5 of the third row.
  // A width other than the movie's own would mix up the columns.
  const auto picture = scratch / "first.gray";
  test::ffmpeg(
      {"-i", movie.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", picture.string()});
  const auto pixels = test::readFile(picture);
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t at = 0; at < pixels.size(); ++at) {
    const auto column = static_cast<int>(at % static_cast<std::size_t>(width));
    if (column < from || column >= to) continue;
    // Plain char may be signed, and a light pixel of 200 would then count as -56.
    sum += static_cast<unsigned char>(pixels[at]);
    ++count;
  }
  // -1 lies outside the grey range of 0 to 255 and marks that no pixel fell into the columns.
  return count > 0 ? sum / static_cast<double>(count) : -1;
}

// The X server refuses to read pixels beyond the screen's edge.
TEST_F(ScreenRecorderTest, AWindowReachingPastTheScreensEdgeIsRecordedInItsVisiblePartTheRestBlack) {
  // The test screen is 1280 pixels wide: half of the window lies beyond it.
  test::TestWindow window("240x120+1160+20");
  std::optional<CaptureFilter> filter;
  ASSERT_TRUE(test::eventually([&] { return (filter = window.listed()).has_value(); }));
  ScreenRecorder recorder(*filter, url, [] { return std::optional<std::uint64_t>(); });
  recorder.start();
  ASSERT_TRUE(recordFrames(recorder, 3));

  // Wholly beyond the edge, the video still goes on.
  window.move(*filter, 1300, 20);
  const auto before = recorder.movie().frames();
  EXPECT_TRUE(test::eventually([&] { return recorder.movie().frames() >= before + 3; }));
  ASSERT_TRUE(recorder.end());

  EXPECT_EQ(test::streamOf(test::probe(url), "video").at("width"), 240);
  // The window starts at 1160 on a screen 1280 wide, so columns 0 to 119 are visible in the first
  // picture, taken before the move. Both ranges keep away from that border and from the window's
  // edges, where encoding can blend light and dark; the limit of 24 leaves room for a black that
  // is not exactly 0.
  EXPECT_GT(meanGrey(url, dir.path(), 240, 10, 100), 100.0) << "the visible half, a light window";
  EXPECT_LT(meanGrey(url, dir.path(), 240, 140, 230), 24.0) << "the hidden half, black";
}

TEST_F(ScreenRecorderTest, EndsOnceForEveryCaller) {
  test::LogCapture log;
  ScreenRecorder recorder(CaptureSources::displays().front(), url,
                          [] { return std::optional<std::uint64_t>(); });
  recorder.start();
  ASSERT_TRUE(recordFrames(recorder, 2));

  // Two calls of end() run at the same time on two threads and a third follows when the movie is
  // already finished. They must return equal results, and the single log line shows that the work
  // was done once.
  auto other = std::async(std::launch::async, [&] { return recorder.end(); });
  const auto first = recorder.end();
  EXPECT_EQ(other.get(), first);
  EXPECT_EQ(recorder.end(), first);
  ASSERT_TRUE(first);
  EXPECT_EQ(log.starting("video ended: ").size(), 1U);
  EXPECT_TRUE(log.has("video ended: " + std::to_string(first->frames) + " frames, written: true"));
}

TEST_F(ScreenRecorderTest, AStartThatFailsLeavesNothingRunningAndTheMovieIsStillFinished) {
  // A window no X server has made.
  CaptureFilter gone{CaptureFilter::Kind::window, 0x3ffffff0, 0, 0, 320, 240, "gone"};
  ScreenRecorder recorder(gone, url, [] { return std::optional<std::uint64_t>(1); });
  Events events(recorder);
  try {
    recorder.start();
    // FAIL returns from the test, so the checks below run only after the expected exception.
    FAIL() << "a missing window was recorded";
  } catch (const CaptureError& error) {
    EXPECT_TRUE(error.description().starts_with("xcb_get_geometry failed with status "))
        << error.description();
  }
  // end() is valid after a failed start too and writes a movie without frames.
  const auto written = recorder.end();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->frames, 0);
  // The callback would have reported 1 byte, so a watch that had started would have left an event
  // here.
  EXPECT_TRUE(events.untilEnd().empty()) << "no free-space watch ran";
  EXPECT_TRUE(std::filesystem::exists(url));
}

} // namespace
} // namespace velmora
