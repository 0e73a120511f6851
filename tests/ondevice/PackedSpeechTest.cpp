/*
 * Checks PackedSpeech::pack, which joins the spoken stretches of a recording into shorter parts
 * with silence between them, and recordingTime, which turns a time within a part back into a time
 * in the recording. Stretches are sample ranges whose end is not included, and times are seconds
 * at 16,000 samples a second.
 */
#include "ondevice/PackedSpeech.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velmora {
namespace {

constexpr std::size_t pause = PackedSpeech::pauseSamples;

// Each sample holds its own index, so that a packed sample shows where it came from.
std::vector<float> numbered(std::size_t count) {
  std::vector<float> samples(count);
  // A float holds whole numbers exactly up to 16,777,216, so these indices can be compared for
  // equality.
  std::iota(samples.begin(), samples.end(), 0.0f);
  return samples;
}

double seconds(std::size_t samples) { return static_cast<double>(samples) / 16'000; }

TEST(PackedSpeechTest, PacksStretchesWithAPauseBetweenAndMapsTimesBack) {
  const auto samples = numbered(20'000);
  // The limit of 1,000,000 samples is far above what is packed, so both stretches have to land in
  // one part.
  const auto parts = PackedSpeech::pack(samples, {{1'000, 2'000}, {5'000, 9'000}}, 1'000'000);
  ASSERT_EQ(parts.size(), 1u);
  const auto& packed = parts[0].samples();
  ASSERT_EQ(packed.size(), 1'000 + pause + 4'000);
  EXPECT_EQ(packed[0], 1'000.0f);
  EXPECT_EQ(packed[999], 1'999.0f);
  // A zero can only be silence here, because the first stretch starts at sample 1,000 and the
  // recording's own zero is left out.
  EXPECT_EQ(packed[1'000], 0.0f) << "silence between the stretches";
  EXPECT_EQ(packed[1'000 + pause], 5'000.0f);

  struct Case {
    const char* name;
    std::size_t packedSample;
    std::size_t recordingSample;
  };
  // A time is shifted by the start of its stretch: packed sample 1,000 + pause + 10 lies 10 into
  // the second stretch, which gives 5,000 + 10 = 5,010. Within the pause the answer stays at the
  // end of the stretch before, 2,000, and past the end it stays at 9,000.
  const std::vector<Case> cases{
      {"start", 0, 1'000},
      {"within the first stretch", 500, 1'500},
      {"in the pause", 1'000 + pause / 2, 2'000},
      {"start of the second stretch", 1'000 + pause, 5'000},
      {"within the second stretch", 1'000 + pause + 10, 5'010},
      {"past the end", 1'000 + pause + 9'000, 9'000},
  };
  for (const auto& row : cases) {
    EXPECT_DOUBLE_EQ(parts[0].recordingTime(seconds(row.packedSample)), seconds(row.recordingSample))
        << row.name;
  }
  EXPECT_DOUBLE_EQ(parts[0].recordingTime(-1), seconds(1'000)) << "a negative time is the start";
}

TEST(PackedSpeechTest, SplitsIntoPartsOfBoundedLengthWithoutSplittingAStretch) {
  const auto samples = numbered(100'000);
  struct Case {
    const char* name;
    std::vector<SampleSpan> speech;
    std::vector<std::size_t> lengths;
  };
  // The limit is 8,000 samples a part, and the pause counts: 4,000 + 2,000 alone would fit, but
  // not with the pause between them. A stretch of 18,000 is over the limit by itself and gets its
  // own part instead of being cut. The range from 99,000 to 120,000 is clipped to the 100,000
  // samples there are, which leaves 1,000.
  const std::vector<Case> cases{
      {"nothing", {}, {}},
      {"both fit", {{0, 1'000}, {2'000, 3'000}}, {2'000 + pause}},
      {"the next one would overflow", {{0, 4'000}, {10'000, 12'000}}, {4'000, 2'000}},
      {"a longer stretch stays whole",
       {{0, 1'000}, {2'000, 20'000}, {30'000, 31'000}},
       {1'000, 18'000, 1'000}},
      {"empty and out-of-range stretches are left out", {{5, 5}, {99'000, 120'000}}, {1'000}},
  };
  for (const auto& row : cases) {
    std::vector<std::size_t> lengths;
    for (const auto& part : PackedSpeech::pack(samples, row.speech, 8'000))
      lengths.push_back(part.samples().size());
    EXPECT_EQ(lengths, row.lengths) << row.name;
  }
}

} // namespace
} // namespace velmora
