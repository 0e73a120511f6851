/*
 * Checks how short audio samples of the anonymous speakers are chosen and cut. Planning is tested
 * on made-up word times alone and gives numbered speakers with time ranges; generating takes such
 * a plan through real Ogg and MP3 files, whose length is measured by decoding them. The result of
 * generating has three meanings that callers rely on: a list of names, an empty list when there is
 * nothing to cut, and no list at all when the attempt should be repeated.
 */
#include "core/transcribe/SpeakerSamples.h"

#include "support/AudioTools.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The text is the same for all words, since the choice of samples turns only on the speaker and
// the times.
Word spoken(std::string speaker, double start, double end) {
  return {"w", WordKind::word, std::nullopt, start, end, std::move(speaker)};
}
// Carries neither times nor speaker, so the planning has to pass over it without reading either.
Word spacing() { return {" ", WordKind::spacing}; }
Word event(double start, double end) { return {"(laughs)", WordKind::audioEvent, std::nullopt, start, end}; }

TranscriptResponse transcript(std::vector<Word> words) {
  TranscriptResponse response;
  response.words = std::move(words);
  return response;
}

// One word per stretch, each far from the next.
TranscriptResponse stretches(const std::string& speaker,
                             const std::vector<std::pair<double, double>>& spans) {
  std::vector<Word> words;
  for (const auto& [start, end] : spans) words.push_back(spoken(speaker, start, end));
  return transcript(std::move(words));
}

using Plan = SpeakerSamples::Plan;

// The cases together fix the rules: a stretch under one second is dropped, a speaker needs ten
// seconds in all, and with two stretches the sample holds at most 59 seconds of speech. Stretches
// are picked by length but listed by time: of 0 to 29.5 and 100 to 130 the second is taken first
// and whole, the first is cut to 29 seconds, and still it is listed first.
TEST(SpeakerSamplesTest, EachSpeakerGetsItsLongestStretchesUpToTheLimits) {
  struct Case {
    std::string name;
    TranscriptResponse response;
    // The speaker's number, then its ranges in seconds. A speaker with too little speech has no
    // plan, but the table expects none in its place either.
    std::vector<Plan> plans;
  };
  // The short cases sit right at a limit. Words at 0 to 5 and 6 to 10 join, and the pause counts,
  // so they reach ten seconds; at 0 to 5 and 6.01 to 11 they stay apart and sum to 9.99, which is
  // too little. Stretches of 9.5, 0.9 and 0.9 seconds sum to 11.3, but only the 9.5 count.
  const Case cases[] = {
      {"40, 30 and 5 s: the first whole, 19 s of the second",
       stretches("speaker_0", {{0, 5}, {100, 140}, {200, 230}}),
       {{1, {{100, 140}, {200, 219}}}}},
      {"30 and 29.5 s: the first whole, 29 s of the second",
       stretches("speaker_0", {{0, 29.5}, {100, 130}}),
       {{1, {{0, 29}, {100, 130}}}}},
      {"9.9 s is too little", stretches("speaker_0", {{0, 5}, {10, 14.9}}), {}},
      {"10 s is enough", stretches("speaker_0", {{0, 5}, {10, 15}}), {{1, {{0, 5}, {10, 15}}}}},
      {"stretches under a second never count",
       stretches("speaker_0", {{0, 9.5}, {20, 20.9}, {30, 30.9}}),
       {}},
      {"equal lengths: the earlier first",
       stretches("speaker_0", {{100, 130}, {0, 30}, {50, 80}}),
       {{1, {{0, 30}, {50, 79}}}}},
      {"words of one speaker a second apart join",
       transcript({spoken("speaker_0", 0, 5), spoken("speaker_0", 6, 10)}),
       {{1, {{0, 10}}}}},
      {"more than a second apart they do not",
       transcript({spoken("speaker_0", 0, 5), spoken("speaker_0", 6.01, 11)}),
       {}},
      {"spacing does not break a stretch",
       transcript({spoken("speaker_0", 0, 5), spacing(), spoken("speaker_0", 5.5, 10)}),
       {{1, {{0, 10}}}}},
      {"an audio event does",
       transcript({spoken("speaker_0", 0, 5), event(5, 5.5), spoken("speaker_0", 5.5, 10)}),
       {}},
      {"another speaker does, and numbers follow first appearance",
       transcript({spoken("speaker_7", 0, 12), spoken("speaker_2", 12, 30), spoken("speaker_7", 30, 30.5)}),
       {{1, {{0, 12}}}, {2, {{12, 30}}}}},
      {"a library voice gets no sample",
       transcript({spoken("voice_anna", 0, 20), spoken("speaker_0", 20, 31)}),
       {{1, {{20, 31}}}}},
      {"words without speaker give nothing",
       transcript({{"w", WordKind::word, std::nullopt, 0.0, 20.0, std::nullopt}}),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeakerSamples::plan(c.response), c.plans) << c.name;
}

// The form matters because generating removes old samples by name: a file is taken for a sample
// only if the whole name fits.
TEST(SpeakerSamplesTest, SampleNamesHaveOneFixedForm) {
  EXPECT_EQ(SpeakerSamples::fileName(12, "mp3"), "speaker-12.mp3");
  struct Case {
    std::string name;
    bool sample;
  };
  // Near misses fail on one point each, such as capitals, a missing number, a missing extension or
  // something after it. A leading zero is accepted, so the check is wider than the names
  // fileName() makes for plain numbers.
  const Case cases[] = {
      {"speaker-12.mp3", true}, {"speaker-1.ogg", true},    {"speaker-.ogg", false},
      {"speaker-x.ogg", false}, {"speaker-1.OGG", false},   {"speaker-1.ogg.part", false},
      {"Speaker-1.ogg", false}, {"speaker-1.", false},      {"speaker-1", false},
      {"audio.ogg", false},     {"speaker-1-2.ogg", false}, {"speaker-01.m4a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeakerSamples::isSampleName(c.name), c.sample) << c.name;
}

// Works on real audio, because a cut that gives the right ranges on paper can still yield a file
// that does not decode to the right length.
class SpeakerSamplesFilesTest : public ::testing::Test {
protected:
  test::TempDir dir;

  // A tone as Ogg Opus made by ffmpeg's own encoder.
  std::filesystem::path oggAudio(double seconds) const {
    const auto path = dir / "audio.ogg";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=" + std::to_string(seconds), "-c:a",
                  "libopus", "-b:a", "32k", "-ac", "1", "-ar", "48000", path.string()});
    return path;
  }

  double decodedSeconds(const std::string& name) const {
    const auto decoded = test::decodeWithFfmpeg(dir / name, dir.path());
    // A cut MP3 has no information frame, so ffmpeg only estimates its length.
    if (!name.ends_with(".mp3")) {
      EXPECT_EQ(decoded.warnings, "") << name;
    }
    // Takes the decoded samples to be at 48 kHz, also for the MP3 that was recorded at 44.1 kHz.
    return static_cast<double>(decoded.samples) / 48'000;
  }
};

TEST_F(SpeakerSamplesFilesTest, SamplesAreCutFromTheAudioAndStaleOnesRemoved) {
  const auto audio = oggAudio(30);
  test::writeFile(dir / "speaker-3.ogg", "old sample of a third speaker");
  // Has the name of a sample about to be written, so the new one must take the place of these
  // bytes; decoding it below would fail on the old text.
  test::writeFile(dir / "speaker-1.ogg", "old sample of the first speaker");
  test::writeFile(dir / "notes.txt", "kept");
  // The first speaker has 12 seconds, and its last 0.8 are under a second and dropped. The second
  // speaks from 13 to 20 and from 20.5 to 28; half a second apart these join to 13 to 28, which is
  // 15 seconds.
  const auto response = transcript({spoken("speaker_0", 0.5, 12.5), spacing(), spoken("speaker_1", 13, 20),
                                    spoken("speaker_1", 20.5, 28), spoken("speaker_0", 28, 28.8)});

  test::LogCapture log;
  // The last list names the samples of an earlier run. It includes notes.txt on purpose: a listed
  // file whose name is not that of a sample must be left alone.
  const auto names = SpeakerSamples::generate("rec-1", response, audio, dir.path(),
                                              {"speaker-3.ogg", "speaker-1.ogg", "notes.txt"});
  EXPECT_EQ(names, (std::vector<std::string>{"speaker-1.ogg", "speaker-2.ogg"}));
  EXPECT_TRUE(log.has("rec-1: 2 speaker sample(s) written"));
  EXPECT_FALSE(std::filesystem::exists(dir / "speaker-3.ogg"));
  EXPECT_EQ(test::readFile(dir / "notes.txt"), "kept");
  EXPECT_NEAR(decodedSeconds("speaker-1.ogg"), 12, 0.1);
  EXPECT_NEAR(decodedSeconds("speaker-2.ogg"), 15, 0.1);
}

TEST_F(SpeakerSamplesFilesTest, AnMP3RecordingGetsLowerCaseMP3Samples) {
  // The capitals must not carry over to the sample: isSampleName() rejects them, so such a file
  // would never be recognised as an old sample later.
  const auto audio = dir / "Audio.MP3";
  test::ffmpeg(
      {"-f", "lavfi", "-i", "sine=duration=14", "-c:a", "libmp3lame", "-ar", "44100", audio.string()});
  const auto names =
      SpeakerSamples::generate("rec-2", stretches("speaker_0", {{1, 13}}), audio, dir.path(), {});
  EXPECT_EQ(names, (std::vector<std::string>{"speaker-1.mp3"}));
  EXPECT_NEAR(decodedSeconds("speaker-1.mp3"), 12, 0.1);
}

// An empty list says the audio will never give samples and the matter is closed; no list says the
// attempt failed for now.
TEST_F(SpeakerSamplesFilesTest, WhatCannotBeCutGivesNoSamplesAndWhatCannotBeReadGivesNone) {
  const auto enough = stretches("speaker_0", {{0, 12}});
  test::LogCapture log;

  // The format is unknown here, so the answer is final and an empty list comes back.
  test::writeFile(dir / "audio.m4a", "not cut here");
  EXPECT_EQ(SpeakerSamples::generate("rec-3", enough, dir / "audio.m4a", dir.path(), {}),
            std::vector<std::string>{});
  EXPECT_TRUE(log.has("rec-3: no speaker samples, cannot cut the audio: unknown audio format"));

  // Has the right extension but no Ogg content. This too is final, since reading the same bytes
  // again would change nothing.
  test::writeFile(dir / "broken.ogg", "no Ogg pages in here");
  EXPECT_EQ(SpeakerSamples::generate("rec-4", enough, dir / "broken.ogg", dir.path(), {}),
            std::vector<std::string>{});
  EXPECT_FALSE(log.starting("rec-4: no speaker samples, cannot cut the audio: ").empty());

  // A file that is not there may turn up later, so this gives no list and the log announces
  // another try.
  EXPECT_EQ(SpeakerSamples::generate("rec-5", enough, dir / "missing.ogg", dir.path(), {}), std::nullopt);
  EXPECT_TRUE(log.has("rec-5: cannot write speaker samples; trying again next pass"));
}

TEST_F(SpeakerSamplesFilesTest, ASpeakerWhoseRangesSelectNoAudioIsSkipped) {
  const auto audio = oggAudio(14);
  // The second speaker talks past the end of the audio.
  const auto response = transcript({spoken("speaker_0", 1, 13), spoken("speaker_1", 20, 40)});
  EXPECT_EQ(SpeakerSamples::generate("rec-6", response, audio, dir.path(), {}),
            (std::vector<std::string>{"speaker-1.ogg"}));
}

TEST_F(SpeakerSamplesFilesTest, NoPlanRemovesEveryEarlierSample) {
  test::writeFile(dir / "speaker-1.ogg", "old");
  test::writeFile(dir / "speaker-2.ogg", "old");
  // The audio is not even read when nobody speaks long enough.
  EXPECT_EQ(SpeakerSamples::generate("rec-7", stretches("speaker_0", {{0, 3}}), dir / "missing.ogg",
                                     dir.path(), {"speaker-1.ogg", "speaker-2.ogg"}),
            std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir / "speaker-1.ogg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "speaker-2.ogg"));
}

} // namespace
} // namespace velmora
