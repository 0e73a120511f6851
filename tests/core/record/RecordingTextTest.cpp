/*
 * Checks the wording shown for a recording as pure functions of durations, sizes, origins and
 * session state. The clock is passed in as an argument, so the tests move it freely around a fixed
 * start. A session is driven through start, video end, pause and finish, then turned into a text
 * at a chosen time, and that text decides which controls appear.
 */
#include "core/record/RecordingText.h"
#include "core/record/RecordingControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const Timestamp t0 = Timestamp::fromParts(1'700'000'000, 0);

TEST(RecordingTextTest, TimeOfADuration) {
  // Fractions are cut off, not rounded: 3,599.9 s is still 59:59. Hours appear from 3,600 s on,
  // without a leading zero and without a limit at a day. A negative duration shows as zero.
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> table{
      {0s, "00:00"},
      {5s, "00:05"},
      {3'599'900ms, "59:59"},
      {3600s, "1:00:00"},
      {12h + 3min + 9s, "12:03:09"},
      {-5s, "00:00"},
      {999ms, "00:00"},
      {100h, "100:00:00"},
  };
  for (const auto& [duration, text] : table) EXPECT_EQ(RecordingText::timeText(duration), text) << text;
}

TEST(RecordingTextTest, VideoSizes) {
  // Units are decimal and rounded to the nearest. 999,500,000 bytes would round to 1000 MB, so
  // gigabytes with one decimal begin there and not at a full billion.
  const std::vector<std::pair<std::uint64_t, std::string>> table{
      {0, "under 1 MB"},         {499'999, "under 1 MB"},     {500'000, "1 MB"},
      {12'400'000, "12 MB"},     {999'499'999, "999 MB"},     {999'500'000, "1.0 GB"},
      {2'345'678'901, "2.3 GB"}, {10'000'000'000, "10.0 GB"},
  };
  for (const auto& [bytes, text] : table) EXPECT_EQ(RecordingText::videoSize(bytes), text) << bytes;
}

TEST(RecordingTextTest, OriginAndArchiveLines) {
  // The video is named only for a local recording, and a size of 0 still counts as a video there.
  // The archive line further down treats 0 as no video.
  EXPECT_EQ(RecordingText::origin(std::nullopt, 5'000'000), std::nullopt);
  EXPECT_EQ(RecordingText::origin("local", std::nullopt), "Recorded on a computer");
  EXPECT_EQ(RecordingText::origin("local", 0), "Recorded on a computer \u00B7 video under 1 MB");
  EXPECT_EQ(RecordingText::origin("local", 3'000'000), "Recorded on a computer \u00B7 video 3 MB");
  EXPECT_EQ(RecordingText::origin("import", 3'000'000), "Imported from a file");
  EXPECT_EQ(RecordingText::origin("plaud", std::nullopt), std::nullopt);

  EXPECT_EQ(RecordingText::archiveVideo(0), std::nullopt);
  EXPECT_EQ(RecordingText::archiveVideo(3'000'000), "3 MB of video");
}

TEST(RecordingTextTest, FixedTexts) {
  EXPECT_EQ(RecordingText::notEnoughSpaceForVideo(),
            "A video needs at least 5 GB of free disk space; nothing was recorded");
  EXPECT_EQ(RecordingText::title(RecordingMode::audioOnly), "Start recording");
  EXPECT_EQ(RecordingText::title(RecordingMode::screen), "Audio and screen");
  EXPECT_EQ(RecordingText::title(RecordingMode::window), "Audio and window\u2026");
  // Runs over the whole list, so a permission added later has to follow the same wording.
  for (const auto permission : allCapturePermissions) {
    const auto text = RecordingText::refused(permission);
    EXPECT_TRUE(text.starts_with("velmora may not ")) << text;
    EXPECT_EQ(text.find("Mac"), std::string_view::npos) << text;
  }
}

TEST(RecordingTextTest, TextsOfASession) {
  // A session that was never started has no text at all, which is what lets the controls offer a
  // start.
  EXPECT_EQ(RecordingText::of(RecordingSession(), t0), std::nullopt);

  RecordingSession window;
  window.start(RecordingMode::window, t0);
  // The fields are the time, whether it is paused, the video's state and whether it is finishing.
  EXPECT_EQ(RecordingText::of(window, t0 + 65s), (RecordingText{"01:05", false, "Window", false}));
  window.videoEnded(VideoEnd::lowDiskSpace);
  window.pause(t0 + 70s);
  const auto paused = RecordingText::of(window, t0 + 1h);
  // Asked an hour after the start, but the pause came at 70 s, so the time is 01:10. The end of
  // the video changes its label without ending the session.
  EXPECT_EQ(paused, (RecordingText{"01:10", true, "Video ended", false})) << "the time stands at the pause";
  EXPECT_EQ(paused->pauseTitle(), "Resume");

  RecordingSession audio;
  audio.start(RecordingMode::audioOnly, t0);
  EXPECT_EQ(RecordingText::of(audio, t0 + 1s)->pauseTitle(), "Pause");
  audio.finish(RecordingEnd::stop, t0 + 3600s);
  // Finishing stops the time as well: 3,600 s, though asked at two hours. Without video the third
  // field is empty.
  EXPECT_EQ(RecordingText::of(audio, t0 + 2h), (RecordingText{"1:00:00", false, std::nullopt, true}));

  RecordingSession screen;
  screen.start(RecordingMode::screen, t0);
  // A clock set back behind the start must not give a negative time.
  EXPECT_EQ(RecordingText::of(screen, t0 - 1s)->time, "00:00");
  EXPECT_EQ(RecordingText::of(screen, t0)->video, "Screen");
}

TEST(RecordingControlsTest, TheBarWinsOverAStartUnderWay) {
  const RecordingText text{"00:01", false, std::nullopt, false};
  // A text wins over the start under way, which wins over the plain start button. The last
  // argument matters only for that button, where it becomes its enabled state.
  EXPECT_EQ(RecordingControls::of(text, true, false),
            (RecordingControls{.kind = RecordingControls::Kind::bar, .text = text}));
  EXPECT_EQ(RecordingControls::of(std::nullopt, true, true),
            (RecordingControls{.kind = RecordingControls::Kind::starting,
                               .startingText = "Starting the recording\u2026"}));
  EXPECT_EQ(RecordingControls::of(std::nullopt, false, true),
            (RecordingControls{.kind = RecordingControls::Kind::start, .enabled = true}));
  EXPECT_EQ(RecordingControls::of(std::nullopt, false, false),
            (RecordingControls{.kind = RecordingControls::Kind::start, .enabled = false}));
}

} // namespace
} // namespace velmora
