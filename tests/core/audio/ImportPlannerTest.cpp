/*
 * Checks the rules that decide what becomes of an audio file to be imported: refused, copied as it
 * is or encoded. The inputs are plain values built around one fixed moment, so no audio file is
 * read and the result does not depend on the clock. ImportMatch compares time spans;
 * ImportPlanner::holder looks for a recording that already has the file, by hash or by time, and
 * plan turns such a find into a refusal.
 */
#include "core/audio/ImportPlanner.h"
#include "core/audio/ImportMatch.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const Timestamp noon = Timestamp::fromParts(1'745'928'000, 0);

ImportMatch::Span spanAt(std::int64_t offsetMs, std::uint64_t durationMs) {
  return {noon + std::chrono::milliseconds(offsetMs), durationMs};
}

TEST(ImportMatchTest, SpansMatchWithinTheTolerances) {
  struct Case {
    std::string name;
    ImportMatch::Span a;
    ImportMatch::Span b;
    bool same;
  };
  // Limits are tried at the last accepted value and one millisecond past it: 120 s between starts
  // and 2 s between lengths. Spans must also last 60 s, so two equal ones of 59.999 s do not
  // match.
  const Case cases[] = {
      {"starts 120 s apart", spanAt(0, 60'000), spanAt(120'000, 60'000), true},
      {"starts 120.001 s apart", spanAt(0, 60'000), spanAt(120'001, 60'000), false},
      {"the later one first", spanAt(120'000, 60'000), spanAt(0, 60'000), true},
      {"one of 59.999 s", spanAt(0, 59'999), spanAt(0, 59'999), false},
      {"lengths 2 s apart", spanAt(0, 600'000), spanAt(0, 602'000), true},
      {"lengths 2.001 s apart", spanAt(0, 600'000), spanAt(0, 602'001), false},
      {"starts apart by less than a millisecond",
       {Timestamp::fromParts(noon.seconds(), 999'999), 60'000},
       {Timestamp::fromParts(noon.seconds() + 120, 0), 60'000},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportMatch::same(c.a, c.b), c.same) << c.name;
}

TEST(ImportMatchTest, TheClosestStartWinsAndTheFirstOnATie) {
  const auto target = spanAt(0, 600'000);
  EXPECT_EQ(ImportMatch::closest(target, {spanAt(30'000, 600'000), spanAt(10'000, 600'000)}), 1u);
  EXPECT_EQ(ImportMatch::closest(target, {spanAt(-10'000, 600'000), spanAt(10'000, 600'000)}), 0u);
  // The first candidate starts 200 s away and the second lasts only 30 s, so neither matches, and
  // being the nearest does not make up for that.
  EXPECT_EQ(ImportMatch::closest(target, {spanAt(200'000, 600'000), spanAt(0, 30'000)}), std::nullopt);
  EXPECT_EQ(ImportMatch::closest(target, {}), std::nullopt);
}

TEST(ImportRefusalTest, RawValuesRoundTrip) {
  // The literal strings pin the raw values; the loop below would still pass if a name changed in
  // both directions.
  EXPECT_EQ(rawValue(ImportRefusal::notAudio), "not_audio");
  EXPECT_EQ(rawValue(ImportRefusal::tooShort), "too_short");
  EXPECT_EQ(rawValue(ImportRefusal::alreadyInArchive), "already_in_archive");
  for (const auto refusal : allImportRefusals)
    EXPECT_EQ(importRefusalFromRawValue(rawValue(refusal)), refusal);
  EXPECT_EQ(importRefusalFromRawValue("Not_Audio"), std::nullopt);
}

// The two absent values differ: no cutterMs is a file that could not be split, no probe one that
// the reader could not open. The default hash "abc" is what the archive tests match by.
ImportFacts facts(std::string extension, std::optional<std::uint64_t> cutterMs,
                  std::optional<AudioFileInfo> probe, std::uint64_t bytes = 1'000, std::string sha = "abc") {
  return ImportFacts(extension, bytes, std::move(sha), cutterMs, std::move(probe), noon);
}

// No origin stands for a recording from the cloud in these tests. Without a hash the manifest gets
// no audio entry here, so it cannot match by the stored audio's bytes.
Manifest recording(const std::string& id, std::optional<std::string> origin, Timestamp startAt,
                   std::uint64_t durationMs, std::string audioSHA = "") {
  auto manifest = Manifest::forNewRecording(id, id, startAt, durationMs, startAt);
  manifest.origin = std::move(origin);
  if (!audioSHA.empty()) manifest.audio = AudioEntry{"audio.ogg", 10, std::nullopt, std::move(audioSHA)};
  return manifest;
}

TEST(ImportPlannerTest, TheExtensionIsKeptInLowerCase) {
  EXPECT_EQ(facts("MP3", std::nullopt, std::nullopt).fileExtension, "mp3");
}

TEST(ImportPlannerTest, PlansFollowTheFileAndItsLengths) {
  const AudioFileInfo long_{std::nullopt, 60'000};
  const AudioFileInfo short_{std::nullopt, 1'500};
  const AudioFileInfo unknownLength{std::nullopt, std::nullopt};
  struct Case {
    std::string name;
    ImportFacts facts;
    ImportPlan plan;
  };
  // The splitter's length comes before the probed one: 1,999 ms refuse an mp3 whose probe says 60
  // s, and 2,000 ms are enough when the probe knows no length. A wav without any length is
  // encoded, not refused.
  const Case cases[] = {
      {"an extension in neither list", facts("txt", std::nullopt, long_),
       ImportPlan::refuse(ImportRefusal::notAudio)},
      {"an empty wav", facts("wav", std::nullopt, long_, 0), ImportPlan::refuse(ImportRefusal::notAudio)},
      {"an mp3 of 1.999 s", facts("mp3", 1'999, long_), ImportPlan::refuse(ImportRefusal::tooShort)},
      {"an mp3 of 2 s", facts("mp3", 2'000, unknownLength), ImportPlan::copy(AudioSource::Format::mp3)},
      // Noise holds what the splitter takes for frames now and then.
      {"an mp3 the reader cannot open", facts("mp3", 60'000, std::nullopt),
       ImportPlan::refuse(ImportRefusal::notAudio)},
      {"an ogg the reader cannot open", facts("ogg", 60'000, std::nullopt),
       ImportPlan::refuse(ImportRefusal::notAudio)},
      {"an opus file", facts("opus", 5'000, long_), ImportPlan::copy(AudioSource::Format::oggOpus)},
      {"an ogg that could not be split", facts("ogg", std::nullopt, long_), ImportPlan::encode()},
      {"a wav", facts("wav", std::nullopt, long_), ImportPlan::encode()},
      {"a wav of 1.5 s", facts("wav", std::nullopt, short_), ImportPlan::refuse(ImportRefusal::tooShort)},
      {"a wav of unknown length", facts("wav", std::nullopt, unknownLength), ImportPlan::encode()},
      {"a wav the reader cannot open", facts("wav", std::nullopt, std::nullopt),
       ImportPlan::refuse(ImportRefusal::notAudio)},
  };
  // The archive is empty, so no case can end as alreadyInArchive.
  for (const auto& c : cases) EXPECT_EQ(ImportPlanner::plan(c.facts, {}), c.plan) << c.name;
}

TEST(ImportPlannerTest, TheSameBytesAreHeldWhateverTheFormat) {
  const std::vector<Manifest> archive{recording("cloud", std::nullopt, noon, 90'000, "abc"),
                                      recording("imported", "import", noon, 90'000)};
  EXPECT_EQ(ImportPlanner::holder(facts("wav", std::nullopt, std::nullopt), archive), "cloud");
  // Without a probe this mp3 would be refused as notAudio; the expected answer shows that the
  // match in the archive takes precedence.
  EXPECT_EQ(ImportPlanner::plan(facts("mp3", 90'000, std::nullopt), archive),
            ImportPlan::refuse(ImportRefusal::alreadyInArchive));

  // Now the hash stands only in sourceSHA256 of the second recording, and must count as much as
  // that of stored audio.
  auto source = archive;
  source[0].audio.reset();
  source[1].sourceSHA256 = "abc";
  EXPECT_EQ(ImportPlanner::holder(facts("m4a", std::nullopt, std::nullopt), source), "imported");
}

TEST(ImportPlannerTest, OnlyRecordingsFromTheCloudMatchByTime) {
  // A two-hour export of the recorder device that says it began 90 s after the cloud's start.
  const auto export_ =
      ImportFacts("mp3", 1'000, "new bytes", 7'200'000, std::nullopt, noon + std::chrono::seconds(90));
  // Starts 90 s apart and lengths 1 s apart are within the tolerances, and the hash matches
  // nothing. The next check repeats the span with an origin set, so the origin alone rules it out.
  EXPECT_EQ(ImportPlanner::holder(export_, {recording("cloud", std::nullopt, noon, 7'199'000)}), "cloud");
  EXPECT_EQ(ImportPlanner::holder(export_, {recording("imported", "import", noon, 7'199'000),
                                            recording("local", "local", noon, 7'199'000)}),
            std::nullopt);
  // Without a length there is nothing to match by time.
  const auto unknown =
      ImportFacts("wav", 1'000, "new bytes", std::nullopt, AudioFileInfo{}, noon + std::chrono::seconds(90));
  EXPECT_EQ(ImportPlanner::holder(unknown, {recording("cloud", std::nullopt, noon, 7'199'000)}),
            std::nullopt);
}

TEST(ImportPlannerTest, TheStartIsTheFirstDateKnown) {
  const auto a = noon + std::chrono::hours(1);
  const auto b = noon + std::chrono::hours(2);
  const auto c = noon + std::chrono::hours(3);
  // The four times differ, so each result shows which argument was taken; the last one serves when
  // the others are absent.
  EXPECT_EQ(ImportPlanner::startAt(a, b, c, noon), a);
  EXPECT_EQ(ImportPlanner::startAt(std::nullopt, b, c, noon), b);
  EXPECT_EQ(ImportPlanner::startAt(std::nullopt, std::nullopt, c, noon), c);
  EXPECT_EQ(ImportPlanner::startAt(std::nullopt, std::nullopt, std::nullopt, noon), noon);
}

TEST(ImportPlannerTest, SizesAreNamedInDecimalMegabytes) {
  // A limit belongs to the class above it: 999,999 bytes are under 1 MB, 1,000,000 already 1-10
  // MB.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "under 1 MB"},         {999'999, "under 1 MB"},      {1'000'000, "1-10 MB"},
      {10'000'000, "10-100 MB"}, {999'999'999, "100 MB-1 GB"}, {1'000'000'000, "over 1 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ImportPlanner::sizeClass(bytes), text) << bytes;
}

} // namespace
} // namespace velmora
