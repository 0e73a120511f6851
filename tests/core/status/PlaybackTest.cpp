/*
 * Pins down the decisions behind playing a recording: which file plays, what a player does when
 * that file changes, which turn is active, where a skip lands and how times read. The tests pass
 * plain values to functions of Playback and compare what comes back, so they run in any order and
 * share only the two paths below.
 */
#include "core/status/Playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

const std::filesystem::path audio = "/r/audio.ogg";
const std::filesystem::path video = "/r/video.mp4";

TEST(PlaybackTest, PlaysTheVideoOnlyWhenItIsLongEnough) {
  using Playback::Media;
  // With 60000 of audio, a video 3000 shorter is still accepted and one 3001 shorter is not.
  EXPECT_EQ(Playback::media(audio, 60000, video, 57000), (Media{video, true}));
  EXPECT_EQ(Playback::media(audio, 60000, video, 56999), (Media{audio, false}));
  EXPECT_EQ(Playback::media(audio, 60000, video, 90000), (Media{video, true}));
  EXPECT_EQ(Playback::media(audio, 60000, video, std::nullopt), (Media{audio, false}));
  EXPECT_EQ(Playback::media(audio, 60000, std::nullopt, 60000), (Media{audio, false}));
  // Without audio nothing is chosen, even though the video has the full length.
  EXPECT_EQ(Playback::media(std::nullopt, 60000, video, 60000), Media{});
  const auto longest = std::numeric_limits<std::uint64_t>::max();
  // Adding the 3000 of tolerance to this video's length would wrap around and reject it.
  EXPECT_EQ(Playback::media(audio, longest, video, longest - 1), (Media{video, true}));
  EXPECT_EQ(Playback::media(audio, 10, video, longest), (Media{video, true}));
}

TEST(PlaybackTest, FollowsAChangeOfFile) {
  using Playback::Follow;
  EXPECT_EQ(Playback::follow(std::nullopt, audio, 12, true), Follow::stop());
  // The first argument is the file wanted now, the second the one loaded. With nothing loaded,
  // position 12 belongs to no file, so loading starts at 0 and paused.
  EXPECT_EQ(Playback::follow(audio, std::nullopt, 12, true), Follow::load(audio, 0, false));
  EXPECT_EQ(Playback::follow(audio, audio, 12, true), Follow::keep());
  EXPECT_EQ(Playback::follow(video, audio, 12, true), Follow::load(video, 12, true));
  EXPECT_EQ(Playback::follow(audio, video, 7, false), Follow::load(audio, 7, false));
}

TEST(PlaybackTest, ActiveTurnSkipsStartsThatGoBackwards) {
  const auto turn = [](std::size_t id, double start) {
    Transcript::Turn result;
    result.id = id;
    result.start = start;
    return result;
  };
  const std::vector<Transcript::Turn> turns{turn(0, 0), turn(1, 10), turn(2, 5)};
  // Turn 2 starts at 5 but comes after one that starts at 10, so it is passed over at 7 and at 12
  // alike.
  EXPECT_EQ(Playback::activeTurn(7, turns), 0u);
  EXPECT_EQ(Playback::activeTurn(12, turns), 1u);
  EXPECT_EQ(Playback::activeTurn(std::nan(""), turns), std::nullopt);
  EXPECT_EQ(Playback::activeTurn(3, {}), std::nullopt);
  EXPECT_EQ(Playback::activeTurn(1, {turn(0, 2), turn(1, 4)}), std::nullopt);
  // The result is the turn's id, not its index, and of equal starts the later turn wins.
  EXPECT_EQ(Playback::activeTurn(4, {turn(0, 2), turn(3, 2)}), 3u);
}

TEST(PlaybackTest, SkipsStayWithinTheLength) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double from, by, duration, expected;
  };
  // A length of zero, NaN or infinity gives 0, and so does an infinite position, which is not
  // clamped to 100.
  for (const auto& c : std::vector<Case>{{10, -15, 100, 0},
                                         {95, 15, 100, 100},
                                         {20, 15, 100, 35},
                                         {20, 15, 0, 0},
                                         {20, 15, std::nan(""), 0},
                                         {20, 15, infinity, 0},
                                         {infinity, 15, 100, 0}})
    EXPECT_EQ(Playback::skip(c.from, c.by, c.duration), c.expected)
        << c.from << " " << c.by << " " << c.duration;
}

TEST(PlaybackTest, TimeTexts) {
  struct Case {
    double seconds;
    const char* expected;
  };
  // Fractions are cut off, not rounded, so 3599.99 does not reach the hour format.
  for (const auto& c : std::vector<Case>{{0, "00:00"},
                                         {65.9, "01:05"},
                                         {3599, "59:59"},
                                         {3599.99, "59:59"},
                                         {3600, "01:00:00"},
                                         {3725, "01:02:05"},
                                         {-4, "00:00"},
                                         {std::nan(""), "00:00"}})
    EXPECT_EQ(Playback::time(c.seconds), c.expected) << c.seconds;
  EXPECT_EQ(Playback::clock(65, 3725), "01:05 / 01:02:05");
}

} // namespace
} // namespace velmora
