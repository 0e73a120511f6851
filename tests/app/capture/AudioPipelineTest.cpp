/*
 * Checks the path of captured sound through AudioPipeline: into the Opus file, into the level
 * meter and, where there is one, into the movie. Generated sine blocks go in through add(), and a
 * MovieAudioLog notes what the movie would get. The cases cover where stretches begin, pauses,
 * resampling to 48 kHz and what happens once the file is finished.
 */
#include "app/capture/AudioPipeline.h"

#include "MovieAudioLog.h"

#include "core/audio/AudioEncodeError.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmora {
namespace {

// One block of `frames` at 48 kHz: a stereo microphone of the given
// amplitude and a silent stereo system sound.
CapturedAudio block(std::uint64_t hostTime, std::size_t frames, float amplitude) {
  // Samples are interleaved, so a stereo buffer holds two per frame: 960 frames make 1,920
  // samples. The microphone's buffer starts empty and is filled below with the same value left and
  // right.
  CapturedAudio audio{hostTime, {{2, {}}, {2, std::vector<float>(frames * 2, 0.0F)}}};
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 48'000.0));
    audio.buffers[0].samples.insert(audio.buffers[0].samples.end(), {value, value});
  }
  return audio;
}

struct AudioPipelineTest : testing::Test {
  test::TempDir folder;
  test::MovieAudioLog movie;

  std::unique_ptr<OggOpusEncoder> encoder() const {
    return std::make_unique<OggOpusEncoder>(folder / "audio.ogg.part");
  }
};

TEST_F(AudioPipelineTest, TheLevelIsThePeakOfTheBlocksSinceTheLastTake) {
  AudioPipeline pipeline(encoder(), nullptr);
  EXPECT_EQ(pipeline.takeLevel(), 0.0F);
  pipeline.add(block(1, 960, 0.5F), 48'000, 1);
  pipeline.add(block(2, 960, 0.05F), 48'000, 1);
  // Silence raises nothing.
  pipeline.add(block(3, 960, 0.0F), 48'000, 1);
  // The loud block was the first of three, so this shows that later quiet ones do not lower the
  // level. With -9 dB the formula gives (-9 + 60) / 60, or 0.85.
  const float loud = pipeline.takeLevel();
  // A sine of amplitude 0.5 has a mean square of 0.125: about -9 dB.
  EXPECT_NEAR(loud, (10 * std::log10(0.125F) + 60) / 60, 0.01F);
  // Taking the level also resets it, so a second take with no block in between gives zero.
  EXPECT_EQ(pipeline.takeLevel(), 0.0F);
  pipeline.add(block(4, 960, 0.05F), 48'000, 1);
  EXPECT_GT(pipeline.takeLevel(), 0.0F);
  EXPECT_LT(pipeline.takeLevel(), loud);
  pipeline.finish();
}

TEST_F(AudioPipelineTest, TheFirstBlockOfEachStretchCarriesItsHostTimeToTheMovie) {
  AudioPipeline pipeline(encoder(), &movie);
  pipeline.beginStretch();
  pipeline.add(block(1'000, 960, 0.2F), 48'000, 1);
  pipeline.add(block(2'000, 960, 0.2F), 48'000, 1);
  pipeline.pause();
  pipeline.beginStretch();
  pipeline.add(block(9'000, 960, 0.2F), 48'000, 1);
  pipeline.finish();

  using Block = test::MovieAudioLog::Block;
  // Three blocks were added, and the fourth is the tail that finish() hands over.
  ASSERT_EQ(movie.blocks.size(), 4U);
  EXPECT_EQ(movie.blocks[0], (Block{960, 0, 1'000}));
  EXPECT_EQ(movie.blocks[1], (Block{960, 960, std::nullopt}));
  // Positions count samples and ignore the pause: two blocks of 960 put the third at 1,920,
  // although its host time jumps from 2,000 to 9,000.
  EXPECT_EQ(movie.blocks[2], (Block{960, 1'920, 9'000}));
  // The tail comes where the last block ended, without a stretch start.
  EXPECT_EQ(movie.blocks[3].position, 2'880);
  EXPECT_EQ(movie.blocks[3].stretchBegins, std::nullopt);
  EXPECT_EQ(movie.pauses, 1);
}

TEST_F(AudioPipelineTest, AtAnotherRateTheMovieGetsTheFilesFortyEightKilohertzSamples) {
  AudioPipeline pipeline(encoder(), &movie);
  // Fifty blocks of 441 frames are 22,050 frames, half a second at 44.1 kHz.
  for (int i = 0; i < 50; ++i) pipeline.add(block(0, 441, 0.2F), 44'100, 1);
  pipeline.finish();
  std::size_t total = 0;
  for (const auto& handed : movie.blocks) total += handed.samples;
  // Half a second at 44.1 kHz is 24,000 samples at 48 kHz.
  EXPECT_NEAR(static_cast<double>(total), 24'000.0, 48.0);
  EXPECT_NEAR(test::ffprobeSeconds(folder / "audio.ogg.part"), 0.5, 0.03);
}

TEST_F(AudioPipelineTest, WithoutAMoviePausingDoesNothingAndAnEncoderFailureReachesTheCaller) {
  AudioPipeline pipeline(encoder(), nullptr);
  pipeline.beginStretch();
  pipeline.add(block(1, 960, 0.2F), 48'000, 1);
  pipeline.pause();
  pipeline.finish();
  try {
    pipeline.add(block(2, 960, 0.2F), 48'000, 1);
    FAIL() << "a finished file took another block";
  } catch (const AudioEncodeError& error) {
    EXPECT_EQ(error.kind(), AudioEncodeError::Kind::encoder);
  }
}

TEST_F(AudioPipelineTest, AFailedBlockGivesTheMovieNothing) {
  AudioPipeline pipeline(encoder(), &movie);
  pipeline.finish();
  // Counted after finish(), since finishing can itself hand a tail to the movie.
  const auto handed = movie.blocks.size();
  pipeline.beginStretch();
  EXPECT_THROW(pipeline.add(block(5, 960, 0.2F), 48'000, 1), AudioEncodeError);
  EXPECT_EQ(movie.blocks.size(), handed);
}

} // namespace
} // namespace velmora
