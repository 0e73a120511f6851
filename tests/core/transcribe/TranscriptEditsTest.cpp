/*
 * Pins down how corrections and speaker names for one transcript are edited in memory, tied to
 * that transcript and kept in a JSON side file. Two maps work together: turns holds a text by its
 * first base turn, spans the length of its range when that is more than one. From them corrections
 * rebuilds half-open ranges, and applies decides whether they fit a given raw transcript. Decoding
 * tidies or drops single entries but refuses a file with a wrong structure or index, and load
 * turns that refusal into an empty result.
 */
#include "core/transcribe/TranscriptEdits.h"

#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"
#include "support/DamagedJson.h"
#include "support/TempDir.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora {
namespace {

using test::thrownBy;

// As long as a SHA-256 in hexadecimal. The edits carry it, and applies compares it with the digest
// of the transcript at hand.
const std::string digest(64, 'a');
const auto changed = *Timestamp::fromRfc3339("2024-05-01T10:00:00Z");

TranscriptEdits empty() { return {TranscriptEdits::currentVersion, digest, changed, {}, {}, {}}; }

// The members are spliced in right after changed_at, so a non-empty argument must begin with a
// comma. An empty one gives a file with just the required members.
TranscriptEdits decoded(std::string_view members) {
  return SerdeJSON::decode<TranscriptEdits>(R"({"version": 1, "raw_sha256": ")" + digest +
                                            R"(", "changed_at": "2024-05-01T10:00:00Z")" +
                                            std::string(members) + "}");
}

TEST(TranscriptEditsTest, CorrectStoresASpanOnlyForTwoBaseTurnsOrMore) {
  auto edits = empty();
  // Ranges are half-open: {3, 6} covers base turns 3, 4 and 5, so the span is 6 - 3 = 3.
  edits.correct({3, 6}, "t");
  EXPECT_EQ(edits.turns, (std::map<std::int64_t, std::string>{{3, "t"}}));
  EXPECT_EQ(edits.spans, (std::map<std::int64_t, std::int64_t>{{3, 3}}));
  EXPECT_EQ(edits.corrections(), (Transcript::Edits{{{3, 6}, "t"}}));

  // The same start replaces the text, and the old span has to go with it. Left behind, it would
  // stretch the new text over turns 4 and 5.
  edits.correct({3, 4}, "u");
  EXPECT_EQ(edits.turns, (std::map<std::int64_t, std::string>{{3, "u"}}));
  EXPECT_TRUE(edits.spans.empty());

  // An empty range is stored like a single turn and comes back as {5, 6}.
  edits.correct({5, 5}, "v");
  EXPECT_EQ(edits.turns.at(5), "v");
  EXPECT_TRUE(edits.spans.empty());
  EXPECT_EQ(edits.corrections(), (Transcript::Edits{{{3, 4}, "u"}, {{5, 6}, "v"}}));
  // correct leaves the time stamp alone, so a caller that wants a new one has to set it.
  EXPECT_EQ(edits.changedAt, changed);
}

TEST(TranscriptEditsTest, WithoutRemovesOnlyTheCorrectionOfExactlyThatRange) {
  auto edits = empty();
  edits.correct({3, 6}, "t");
  edits.correct({8, 9}, "w");
  // Overlap is not enough to remove a correction: {3, 4} shares its start with {3, 6} and {4, 6}
  // shares its end, yet both calls change nothing.
  EXPECT_EQ(edits.without({3, 4}), edits);
  EXPECT_EQ(edits.without({4, 6}), edits);
  const auto taken = edits.without({3, 6});
  EXPECT_EQ(taken.corrections(), (Transcript::Edits{{{8, 9}, "w"}}));
  EXPECT_TRUE(taken.spans.empty());
  EXPECT_TRUE(taken.without({8, 9}).isEmpty());
  EXPECT_EQ(edits.turns.size(), 2u); // the original stays as it was
}

TEST(TranscriptEditsTest, AppliesOnlyToItsOwnTranscriptWithEveryIndexInside) {
  auto edits = empty();
  // The range ends at 12, so twelve base turns are just enough and eleven are one too few.
  edits.correct({9, 12}, "t");
  auto negative = edits;
  negative.turns[-1] = "hand-written";
  auto version2 = edits;
  version2.version = 2;
  // The largest index plus a span of 5 does not fit in 64 bits. A check that simply added the two
  // would overflow, so this must be refused even for the largest possible number of base turns.
  auto huge = empty();
  huge.turns[std::numeric_limits<std::int64_t>::max()] = "x";
  huge.spans[std::numeric_limits<std::int64_t>::max()] = 5;

  const struct {
    std::string name;
    TranscriptEdits edits;
    std::string sha;
    std::size_t baseTurns;
    bool applies;
  } cases[] = {
      {"inside", edits, digest, 12, true},
      {"ends beyond the last turn", edits, digest, 11, false},
      {"negative index", negative, digest, 100, false},
      {"version 2", version2, digest, 12, false},
      {"other digest", edits, std::string(63, 'a') + "b", 12, false},
      {"overflowing span", huge, digest, std::numeric_limits<std::size_t>::max(), false},
      {"no corrections", empty(), digest, 0, true},
  };
  // Without corrections there is no index to test, so even a transcript of no turns is accepted
  // once version and digest match.
  for (const auto& [name, value, sha, baseTurns, applies] : cases)
    EXPECT_EQ(value.applies(sha, baseTurns), applies) << name;
  // Ranges that cannot exist are never handed on.
  EXPECT_EQ(negative.corrections(), (Transcript::Edits{{{9, 12}, "t"}}));
  EXPECT_TRUE(huge.corrections().empty());
}

TEST(TranscriptEditsTest, EncodedInTheFileForm) {
  auto edits = empty();
  edits.speakerNames = {{"speaker_1", "Anna"}};
  // Turn 10 is corrected before turn 2 but written after it. The keys sort as numbers; sorted as
  // text, "10" would come first. The one-turn correction gets no entry under spans.
  edits.correct({10, 11}, "Second \"text\"");
  edits.correct({2, 5}, "First text");
  EXPECT_EQ(edits.encoded(), "{\n"
                             "  \"version\": 1,\n"
                             "  \"raw_sha256\": \"" +
                                 digest +
                                 "\",\n"
                                 "  \"changed_at\": \"2024-05-01T10:00:00Z\",\n"
                                 "  \"speaker_names\": {\n"
                                 "    \"speaker_1\": \"Anna\"\n"
                                 "  },\n"
                                 "  \"turns\": {\n"
                                 "    \"2\": \"First text\",\n"
                                 "    \"10\": \"Second \\\"text\\\"\"\n"
                                 "  },\n"
                                 "  \"spans\": {\n"
                                 "    \"2\": 3\n"
                                 "  }\n"
                                 "}\n");
  // Without corrections turns is still written, as an empty object, while spans is left out.
  auto names = empty();
  names.speakerNames = {{"speaker_2", "Bo"}};
  EXPECT_EQ(names.encoded(), "{\n"
                             "  \"version\": 1,\n"
                             "  \"raw_sha256\": \"" +
                                 digest +
                                 "\",\n"
                                 "  \"changed_at\": \"2024-05-01T10:00:00Z\",\n"
                                 "  \"speaker_names\": {\n"
                                 "    \"speaker_2\": \"Bo\"\n"
                                 "  },\n"
                                 "  \"turns\": {}\n"
                                 "}\n");
  EXPECT_EQ(SerdeJSON::decode<TranscriptEdits>(edits.encoded()), edits);
}

TEST(TranscriptEditsTest, DecodingReadsIndexesAndDropsUnusableEntries) {
  // A span is kept when it is at least 2 and belongs to a text. Of the spans 3: 1, 4: 2 and 9: 4
  // the first says no more than a missing one, and the last has no turn, so just 4: 2 stays.
  const struct {
    std::string members;
    std::map<std::int64_t, std::string> turns;
    std::map<std::int64_t, std::int64_t> spans;
  } cases[] = {
      {R"(, "turns": {"+3": "a"})", {{3, "a"}}, {}},
      {R"(, "turns": {"3": "a", "4": "b"}, "spans": {"3": 1, "4": 2, "9": 4})",
       {{3, "a"}, {4, "b"}},
       {{4, 2}}},
      // Blank texts after a correction widen it while they follow it directly.
      {R"(, "turns": {"3": "a", "4": "", "5": "  "})", {{3, "a"}}, {{3, 3}}},
      {R"(, "turns": {"3": "a", "7": ""})", {{3, "a"}}, {}},
      {R"(, "turns": {"2": "", "3": "a"})", {{3, "a"}}, {}},
      {R"(, "turns": {"3": "a", "4": "b", "5": ""}, "spans": {"3": 2})",
       {{3, "a"}, {4, "b"}},
       {{3, 2}, {4, 2}}},
      // A blank entry with a span of its own is dropped with its span.
      {R"(, "turns": {"3": "a", "4": "", "5": ""}, "spans": {"4": 2})", {{3, "a"}}, {}},
      {R"(, "turns": {"-2": "a", "-1": ""})", {{-2, "a"}}, {{-2, 2}}},
      {R"(, "turns": null, "extra": [1])", {}, {}},
  };
  // With texts at 3 and 4 and a blank at 5, the blank widens 4, the entry right before it, to a
  // span of 2. The span of 2 given for 3 stays, although the two ranges now overlap. A negative
  // index is read as it stands; it is applies that refuses it later.
  for (const auto& [members, turns, spans] : cases) {
    const auto edits = decoded(members);
    EXPECT_EQ(edits.turns, turns) << members;
    EXPECT_EQ(edits.spans, spans) << members;
  }
  // Two names of one index leave one text.
  EXPECT_EQ(decoded(R"(, "turns": {"3": "a", "03": "b"})").turns.size(), 1u);
}

TEST(TranscriptEditsTest, DecodingKeepsOnlyTidyNamesOfNumberedSpeakers) {
  // Runs of white space inside a name shrink to one space and the ends are trimmed. Roger and
  // speaker_a are not "speaker_" followed by digits, and the last two names are blank once tidied.
  // Such entries are dropped without failing the file.
  const auto edits = decoded(R"(, "speaker_names": {"speaker_1": "  Anna \n Novak ", "Roger": "R",)"
                             R"( "speaker_a": "A", "speaker_2": "", "speaker_3": " \t "})");
  EXPECT_EQ(edits.speakerNames, (std::map<std::string, std::string>{{"speaker_1", "Anna Novak"}}));
  // Names, turns and spans may be missing altogether, which reads as no edits.
  const auto bare = decoded("");
  EXPECT_TRUE(bare.isEmpty());
  EXPECT_TRUE(bare.spans.empty());
}

TEST(TranscriptEditsTest, DecodingFailsTheWholeFile) {
  // The whole key must be a number that fits: 3a has a tail, and the long row of nines exceeds a
  // signed 64-bit index. One bad key fails the file even when the turns beside it are good.
  for (const auto* members : {R"(, "turns": {"x": "a"})", R"(, "turns": {"3": "a"}, "spans": {"3a": 2})",
                              R"(, "turns": {"99999999999999999999": "a"})"}) {
    const auto error = thrownBy<DecodingError>([&] { decoded(members); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << members;
    EXPECT_EQ(error.detail(), "a turn index is not a number");
  }
  // Each text breaks one thing, in this order: the version is missing, negative, or 2^32 and so
  // too large for 32 bits; the time is not in RFC 3339 form; turns is an array; a text is a
  // number; a span is not whole.
  const std::string broken[] = {
      R"({"raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z"})",
      R"({"version": -1, "raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z"})",
      R"({"version": 4294967296, "raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z"})",
      R"({"version": 1, "raw_sha256": "a", "changed_at": "2024-05-01 10:00"})",
      R"({"version": 1, "raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z", "turns": ["a"]})",
      R"({"version": 1, "raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z", "turns": {"1": 2}})",
      R"({"version": 1, "raw_sha256": "a", "changed_at": "2024-05-01T10:00:00Z", "spans": {"1": 2.5}})",
  };
  for (const auto& text : broken)
    EXPECT_THROW(SerdeJSON::decode<TranscriptEdits>(text), DecodingError) << text;
}

TEST(TranscriptEditsTest, LoadGivesNothingForAFileThatCannotBeUsed) {
  test::TempDir dir;
  EXPECT_EQ(TranscriptEdits::load(dir.path()), std::nullopt);
  const auto file = dir / ".transcript.edits.json";
  test::writeFile(file, "{\"version\": 1,");
  EXPECT_EQ(TranscriptEdits::load(dir.path()), std::nullopt);
  test::writeFile(file, R"({"version": 1, "raw_sha256": "a", "changed_at": "x", "turns": {"x": ""}})");
  EXPECT_EQ(TranscriptEdits::load(dir.path()), std::nullopt);

  // A good file under the same name does load, so the empty results above come from the content
  // and not from the path.
  auto edits = empty();
  edits.correct({0, 2}, "both");
  test::writeFile(file, edits.encoded());
  EXPECT_EQ(TranscriptEdits::load(dir.path()), edits);

  std::filesystem::remove(file);
  // A directory in the file's place cannot be read as JSON text; load gives nothing here too
  // instead of throwing.
  std::filesystem::create_directory(file);
  EXPECT_EQ(TranscriptEdits::load(dir.path()), std::nullopt);
}

TEST(TranscriptEditsTest, DamagedFilesAreRefusedOrReadAsTheyStand) {
  auto edits = empty();
  // The sample holds names, a one-turn correction and one with a span, so the text to be damaged
  // contains each optional member.
  edits.speakerNames = {{"speaker_0", "Ann"}, {"speaker_12", "Bo"}};
  edits.correct({0, 1}, "Hello.");
  edits.correct({3, 5}, "Both turns.");
  test::expectDamagedCopiesDecodeOrFail<TranscriptEdits>({edits.encoded()});
}

} // namespace
} // namespace velmora
