/*
 * Checks MovieWriter against real files: sound and pictures go in, and the result is read back
 * with ffprobe or judged by what finish() returns. A stretch ties a host time to a position in the
 * audio, and the writer places each frame by its distance from that start. The cases cover which
 * frames are taken or dropped, how the duration is worked out, pauses, a file cut short and the
 * first failure. Most use the fixture's small movie of 320 by 240.
 */
#include "app/capture/MovieWriter.h"
#include "app/capture/CaptureError.h"

#include "MovieChecks.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// Host times are in nanoseconds, so one second is a billion.
constexpr std::int64_t second = 1'000'000'000;
// An arbitrary host time at which the first stretch begins.
constexpr std::int64_t hostStart = 5 * second;
constexpr VideoFrameSize size{320, 240};

// The events a writer reports.
struct Reports {
  // Guards the events, since a report may come from another thread than the test's.
  std::mutex mutex;
  std::vector<CaptureEvent> events;

  MovieWriter::Report function() {
    return [this](const CaptureEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

class MovieWriterTest : public testing::Test {
protected:
  test::TempDir dir;
  std::filesystem::path url = dir / "video.mov.part";
  Reports reports;
  // Declared after the folder, path and reports it uses, so they are ready when it is made and
  // still there when it is destroyed.
  MovieWriter writer{url, size, reports.function()};

  // Audio and 15 frames a second from `from` to `to` seconds of the timeline,
  // the audio in blocks of 480 samples with the frames in between.
  void record(const std::vector<float>& samples, double from, double to) {
    constexpr std::int64_t block = 480;
    const auto first = static_cast<std::int64_t>(from * 48'000);
    const auto last = static_cast<std::int64_t>(to * 48'000);
    // Frames are numbered from the start of the timeline, so recording from second 1 begins with
    // frame 15.
    std::int64_t nextFrame = static_cast<std::int64_t>(from * 15);
    for (std::int64_t position = first; position < last; position += block) {
      // A stretch begins just at position 0. A call that starts later continues the current
      // stretch, or needs one begun beforehand.
      writer.appendAudio(std::span(samples).subspan(static_cast<std::size_t>(position), block), position,
                         position == 0 ? std::optional<std::uint64_t>(hostStart) : std::nullopt);
      // At 15 frames a second a frame falls on each 3,200th sample. Frame 1, at 3,200, therefore
      // goes in with the block at 2,880, which ends at 3,360.
      while (nextFrame * 48'000 / 15 < position + block) {
        writer.appendVideo(test::frameAt(hostStart + nextFrame * second / 15, size));
        ++nextFrame;
      }
    }
  }
};

TEST_F(MovieWriterTest, WritesHevcAndAacAtFifteenFramesASecond) {
  const auto samples = test::tone(3, dir.path());
  record(samples, 0, 3);
  const auto written = writer.finish();

  ASSERT_TRUE(written);
  // Frames 0 to 44 fall before sample 144,000. Frame 45 would lie exactly on it and is left out.
  EXPECT_EQ(written->frames, 45);
  EXPECT_EQ(written->durationMs, 3000U);
  const auto probe = test::probe(url);
  const auto video = test::streamOf(probe, "video");
  const auto audio = test::streamOf(probe, "audio");
  EXPECT_EQ(video.at("codec_name"), "hevc");
  EXPECT_EQ(video.at("width"), 320);
  EXPECT_EQ(video.at("height"), 240);
  EXPECT_EQ(video.at("r_frame_rate"), "15/1");
  // ffprobe writes this count and the sample rate as JSON strings, but width, height and channels
  // as numbers.
  EXPECT_EQ(video.at("nb_read_frames"), "45");
  EXPECT_EQ(audio.at("codec_name"), "aac");
  EXPECT_EQ(audio.at("sample_rate"), "48000");
  EXPECT_EQ(audio.at("channels"), 1);
  EXPECT_NEAR(std::stod(probe.at("format").at("duration").get<std::string>()), 3.0, 0.1);
}

TEST_F(MovieWriterTest, AFileCutShortMidWriteStaysReadableUpToItsLastFragment) {
  const auto samples = test::tone(5, dir.path());
  record(samples, 0, 5);
  // What a crash would leave: the file as it is before the writer finishes.
  const auto cut = dir / "cut.mov";
  // Copied while the writer is still open, so the copy lacks whatever finish() would add.
  std::filesystem::copy_file(url, cut);

  const auto probe = test::probe(cut);
  EXPECT_EQ(test::streamOf(probe, "video").at("codec_name"), "hevc");
  EXPECT_EQ(test::streamOf(probe, "audio").at("codec_name"), "aac");
  // Of the 75 frames recorded, at least two seconds' worth must be readable; the end may still be
  // missing from the file.
  EXPECT_GE(std::stoi(test::streamOf(probe, "video").at("nb_read_frames").get<std::string>()), 30);
  EXPECT_NO_THROW(test::ffmpeg({"-i", cut.string(), "-f", "null", "-"}));
}

TEST_F(MovieWriterTest, PlacesFramesByTheStretchOfTheAudio) {
  struct Case {
    const char* what;
    std::int64_t hostNanos;
    bool appended;
  };
  // The stretch begins at host time 5 s with media time 1 s (48,000 frames).
  writer.appendAudio({}, 48'000, hostStart);
  // The order matters, because the cases share one writer and a frame must lie later than the last
  // one taken. The third repeats the time of the second and is refused, while a single nanosecond
  // more is enough.
  const Case cases[] = {
      {"before the stretch", hostStart - 1, false},       {"at the stretch", hostStart, true},
      {"at the same media time again", hostStart, false}, {"one nanosecond later", hostStart + 1, true},
      {"earlier than the last frame", hostStart, false},  {"a negative time", -second, false},
  };
  std::int64_t expected = 0;
  for (const auto& c : cases) {
    writer.appendVideo(test::frameAt(c.hostNanos, size));
    expected += c.appended ? 1 : 0;
    EXPECT_EQ(writer.frames(), expected) << c.what;
  }
  writer.pause();
  // This frame would be late enough, but the pause has ended the stretch and there is no start to
  // measure it from.
  writer.appendVideo(test::frameAt(hostStart + second, size));
  EXPECT_EQ(writer.frames(), expected) << "after a pause";
  // The new stretch begins at sample 48,480, which is 1.01 s, so a frame at its very start is
  // later than the last one at just over 1 s.
  writer.appendAudio({}, 48'000 + 480, hostStart + 3 * second);
  writer.appendVideo(test::frameAt(hostStart + 3 * second, size));
  EXPECT_EQ(writer.frames(), expected + 1) << "in the next stretch";
}

TEST_F(MovieWriterTest, DropsFramesWithoutAStretch) {
  // With no audio call before it, the frame's host time has no place on the timeline.
  writer.appendVideo(test::frameAt(hostStart, size));
  EXPECT_EQ(writer.frames(), 0);
}

TEST_F(MovieWriterTest, LetsEveryPictureGoAppendedOrDropped) {
  writer.appendAudio({}, 0, hostStart);
  auto appended = test::frameAt(hostStart, size);
  auto dropped = test::frameAt(hostStart - 1, size);
  // The frames are moved in below, so these weak pointers expire as soon as the writer keeps no
  // reference of its own.
  const std::weak_ptr<AVFrame> appendedPicture = appended.surface;
  const std::weak_ptr<AVFrame> droppedPicture = dropped.surface;
  writer.appendVideo(std::move(appended));
  writer.appendVideo(std::move(dropped));
  EXPECT_TRUE(appendedPicture.expired());
  EXPECT_TRUE(droppedPicture.expired());
}

TEST_F(MovieWriterTest, DurationIsTheLongerOfAudioAndVideoInWholeMilliseconds) {
  writer.appendAudio({}, 0, hostStart);
  writer.appendVideo(test::frameAt(hostStart + 1'499'999, size));
  // At 48 kHz, 480 samples last 10 ms, against about 1.5 ms for the frame.
  std::vector<float> block(480, 0.0F);
  writer.appendAudio(block, 0, std::nullopt);
  const auto written = writer.finish();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->durationMs, 10U) << "480 samples outlast a frame at 1.499999 ms";
}

TEST_F(MovieWriterTest, AFrameAloneGivesItsMediaTimeRoundedDown) {
  writer.appendAudio({}, 0, hostStart);
  writer.appendVideo(test::frameAt(hostStart + 1'499'999, size));
  const auto written = writer.finish();
  ASSERT_TRUE(written);
  // The frame lies at 1.499999 ms, and the fraction is cut off.
  EXPECT_EQ(written->durationMs, 1U);
  EXPECT_EQ(written->frames, 1);
}

TEST_F(MovieWriterTest, AudioAtAPositionRaisesTheWrittenEnd) {
  std::vector<float> block(480, 0.0F);
  writer.appendAudio(std::vector<float>(48'000, 0.0F), 0, hostStart);
  writer.appendAudio(block, 48'000, std::nullopt);
  const auto written = writer.finish();
  ASSERT_TRUE(written);
  // The second block ends at sample 48,480, and 48,480 / 48 is 1,010 ms. No frame is needed for a
  // movie to count as written.
  EXPECT_EQ(written->durationMs, 1010U);
  EXPECT_EQ(written->frames, 0);
}

TEST_F(MovieWriterTest, TheFirstFailureIsReportedOnceAndEndsTheMovie) {
  writer.appendAudio({}, 0, hostStart);
  // A picture of another size than the movie's cannot be encoded.
  writer.appendVideo(test::frameAt(hostStart, {64, 48}));
  writer.appendVideo(test::frameAt(hostStart + second, {64, 48}));
  // This picture has the right size, but the movie has already failed, so it is neither written
  // nor reported.
  writer.appendVideo(test::frameAt(hostStart + 2 * second, size));
  writer.appendAudio(std::vector<float>(480, 0.0F), 0, std::nullopt);

  ASSERT_EQ(reports.count(), 1U);
  EXPECT_EQ(reports.events.front(), CaptureEvent::of(CaptureEvent::Kind::movieFailed));
  EXPECT_EQ(writer.frames(), 0);
  // After a failure finish() gives no result, so a caller can tell the movie is not to be kept.
  EXPECT_FALSE(writer.finish());
}

TEST_F(MovieWriterTest, ASecondFinishGivesNothing) {
  writer.appendAudio(std::vector<float>(4800, 0.0F), 0, hostStart);
  EXPECT_TRUE(writer.finish());
  EXPECT_FALSE(writer.finish());
  // A finished writer ignores further frames without failing, even though the stretch was never
  // paused.
  writer.appendVideo(test::frameAt(hostStart, size));
  EXPECT_EQ(writer.frames(), 0);
}

TEST_F(MovieWriterTest, APausedRecordingIsOneMovieWithoutAGap) {
  const auto samples = test::tone(2, dir.path());
  record(samples, 0, 1);
  writer.pause();
  // Resumed ten seconds later, at the media time of the audio written.
  constexpr std::int64_t resumed = hostStart + 11 * second;
  std::int64_t frame = 0;
  // The audio goes on at sample 48,000, where the first second ended, and just its first block
  // carries the new host time. The ten seconds of pause thus never enter the timeline.
  for (std::int64_t position = 48'000; position < 96'000; position += 480) {
    writer.appendAudio(std::span(samples).subspan(static_cast<std::size_t>(position), 480), position,
                       position == 48'000 ? std::optional<std::uint64_t>(resumed) : std::nullopt);
    // Frames are counted from the resumption, so the position is taken relative to 48,000 before
    // the comparison.
    while (frame * 48'000 / 15 < position - 48'000 + 480)
      writer.appendVideo(test::frameAt(resumed + frame++ * second / 15, size));
  }
  const auto written = writer.finish();
  ASSERT_TRUE(written);
  // Each of the two seconds gives 15 frames, and 96,000 samples make 2,000 ms.
  EXPECT_EQ(written->frames, 30);
  EXPECT_EQ(written->durationMs, 2000U);
  EXPECT_NEAR(std::stod(test::probe(url).at("format").at("duration").get<std::string>()), 2.0, 0.1);
}

TEST(MovieWriterMaking, FailsWithTheCallThatFailed) {
  test::TempDir dir;
  try {
    // The folder "missing" is never created, so opening the file fails in the constructor.
    MovieWriter writer(dir / "missing" / "video.mov.part", size, [](const CaptureEvent&) {});
    FAIL() << "a movie in a missing folder was made";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.kind(), CaptureError::Kind::status);
    EXPECT_TRUE(error.description().starts_with("avio_open failed with status ")) << error.description();
  }
}

TEST(FrameTime, InNanosecondsRoundsHalfAwayFromZero) {
  struct Case {
    Frame::Time time;
    std::int64_t nanos;
  };
  // One fifteenth of a second is 66,666,666.67 ns and rounds up, while two fifteenths end in .33
  // and round down. Half a nanosecond becomes 1, or -1 when negative. A timescale of zero, which
  // cannot be divided by, gives -1.
  const Case cases[] = {
      {{1, 15}, 66'666'667},       {{2, 15}, 133'333'333},
      {{1, 2'000'000'000}, 1},     {{-1, 2'000'000'000}, -1},
      {{3, 4'000'000'000 / 2}, 2}, {{1'500, 1'000'000}, 1'500'000},
      {{7, 1'000'000'000}, 7},     {{5, 0}, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.time.nanoseconds(), c.nanos) << c.time.value << "/" << c.time.timescale;
}

} // namespace
} // namespace velmora
