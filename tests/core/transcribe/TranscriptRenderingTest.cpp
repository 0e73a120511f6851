/*
 * Checks how a raw transcript is shown when two optional layers lie over it: one cleaned text per
 * base turn, and corrections with speaker names. Each layer is first judged as a whole by its
 * version, its digest of the raw transcript and its fit to the number of base turns; one that
 * fails is ignored without harming the other. For each displayed turn a matching correction then
 * wins over the cleaned text, and that over the raw text. The helpers build responses whose base
 * turns are known in advance, and a later test reads the layers from a folder.
 */
#include "core/transcribe/TranscriptRendering.h"

#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"
#include "support/DamagedJson.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora {
namespace {

using Names = Transcript::Names;
using Texts = std::vector<std::string>;

// The helpers below put this digest into each layer, and the tests hand the same one to turns and
// render. A layer applies when the two are equal.
const std::string sha(64, 'c');

Word word(std::string text, std::string speaker, double start) {
  return {std::move(text), WordKind::word, std::nullopt, start, start + 0.5, std::move(speaker)};
}

// One base turn per entry, each with a space after it.
TranscriptResponse spoken(std::vector<std::pair<std::string, std::string>> turns) {
  TranscriptResponse response;
  double start = 0;
  // Neighbouring entries need different speakers, since two in a row from one speaker would run
  // together into one base turn.
  for (auto& [speaker, text] : turns) {
    response.words.push_back(word(std::move(text), std::move(speaker), start));
    response.words.push_back({" ", WordKind::spacing});
    // Turns begin at 0, 10, 20 seconds and so on, which is where the times in the expected
    // Markdown come from.
    start += 10;
  }
  return response;
}

CleanedTranscript cleaned(Texts turns) { return {1, sha, "anthropic", "claude", std::move(turns)}; }

TranscriptEdits edits(std::map<std::string, std::string> names = {}) {
  return {1, sha, *Timestamp::fromRfc3339("2024-05-01T10:00:00Z"), std::move(names), {}, {}};
}

Texts texts(const std::vector<Transcript::Turn>& turns) {
  Texts result;
  for (const auto& turn : turns) result.push_back(turn.text);
  return result;
}

Texts labels(const std::vector<Transcript::Turn>& turns) {
  Texts result;
  for (const auto& turn : turns) result.push_back(turn.label);
  return result;
}

// The speaker changes each time, so base turns 0, 1 and 2 are also three displayed turns, and a
// correction of {2, 3} means the last one.
const auto threeTurns = spoken({{"speaker_1", "uh Hello"}, {"speaker_2", "um"}, {"speaker_1", "good good"}});

TEST(CleanedTranscriptTest, EncodedInTheFileFormAndReadBack) {
  // The empty text in the middle has to survive the round trip. Texts belong to base turns by
  // position, so losing it would shift the ones behind it.
  const CleanedTranscript value{
      1, std::string(64, 'f'), "anthropic", "claude-x", {"Hello.", "", "Bye \"now\"."}};
  EXPECT_EQ(value.encoded(), "{\n"
                             "  \"version\": 1,\n"
                             "  \"raw_sha256\": \"" +
                                 std::string(64, 'f') +
                                 "\",\n"
                                 "  \"provider\": \"anthropic\",\n"
                                 "  \"model\": \"claude-x\",\n"
                                 "  \"turns\": [\n"
                                 "    \"Hello.\",\n"
                                 "    \"\",\n"
                                 "    \"Bye \\\"now\\\".\"\n"
                                 "  ]\n"
                                 "}\n");
  EXPECT_EQ(SerdeJSON::decode<CleanedTranscript>(value.encoded()), value);
  EXPECT_NE(cleaned({}).encoded().find("\"turns\": []\n}"), std::string::npos);
}

TEST(CleanedTranscriptTest, EveryMemberIsRequiredAndUnknownOnesAreIgnored) {
  // Version 7 decodes without complaint; judging the version is left to applies.
  const auto decoded = SerdeJSON::decode<CleanedTranscript>(
      R"({"version": 7, "raw_sha256": "x", "provider": "p", "model": "m", "turns": ["a"], "more": 1})");
  EXPECT_EQ(decoded, (CleanedTranscript{7, "x", "p", "m", {"a"}}));
  // Besides missing members this covers a number among the texts, a version of 2^32, which is one
  // more than 32 bits hold, and null where a string is needed.
  for (const auto* text : {
           R"({"raw_sha256": "x", "provider": "p", "model": "m", "turns": []})",
           R"({"version": 1, "raw_sha256": "x", "provider": "p", "model": "m"})",
           R"({"version": 1, "raw_sha256": "x", "provider": "p", "model": "m", "turns": [1]})",
           R"({"version": 4294967296, "raw_sha256": "x", "provider": "p", "model": "m", "turns": []})",
           R"({"version": 1, "raw_sha256": null, "provider": "p", "model": "m", "turns": []})",
       })
    EXPECT_THROW(SerdeJSON::decode<CleanedTranscript>(text), DecodingError) << text;
}

TEST(CleanedTranscriptTest, DamagedFilesAreRefusedOrReadAsTheyStand) {
  test::expectDamagedCopiesDecodeOrFail<CleanedTranscript>(
      {cleaned({"Hello.", "", "Bye \"now\"."}).encoded()});
}

TEST(CleanedTranscriptTest, AppliesToItsOwnTranscriptWithOneTextPerBaseTurn) {
  auto version2 = cleaned({"a", "b"});
  version2.version = 2;
  // Two texts for three base turns would leave one turn without text, so the count must match
  // exactly. The digest is compared letter by letter: the same one in capitals does not match.
  EXPECT_TRUE(cleaned({"a", "b"}).applies(sha, 2));
  EXPECT_FALSE(cleaned({"a", "b"}).applies(sha, 3));
  EXPECT_FALSE(cleaned({"a", "b"}).applies(std::string(64, 'C'), 2));
  EXPECT_FALSE(version2.applies(sha, 2));
}

TEST(CleanedTranscriptTest, LoadGivesNothingForAFileThatCannotBeUsed) {
  test::TempDir dir;
  EXPECT_EQ(CleanedTranscript::load(dir.path()), std::nullopt);
  // Valid JSON, but the other required members are missing. load gives nothing instead of passing
  // the decoding error on.
  test::writeFile(dir / ".transcript.clean.json", R"({"version": 1})");
  EXPECT_EQ(CleanedTranscript::load(dir.path()), std::nullopt);
  test::writeFile(dir / ".transcript.clean.json", cleaned({"a"}).encoded());
  EXPECT_EQ(CleanedTranscript::load(dir.path()), cleaned({"a"}));
}

TEST(TranscriptRenderingTest, ACorrectionWinsOverTheCleanedTextWhichWinsOverTheRawText) {
  auto corrected = edits();
  // The range {2, 3} is the third turn alone. The spaces around the text are trimmed for display.
  corrected.correct({2, 3}, "  Good.  ");
  const auto clean = cleaned({"Hello.", "", "Good, good."});

  // The parameters are generic so that both std::nullopt and a real layer can be passed.
  const auto turns = [&](const auto& cleanedLayer, const auto& editsLayer) {
    return texts(TranscriptRendering::turns(threeTurns, sha, cleanedLayer, editsLayer, {}));
  };
  EXPECT_EQ(turns(std::nullopt, std::nullopt), (Texts{"uh Hello", "um", "good good"}));
  // The cleanup emptied the second turn: it is not shown.
  EXPECT_EQ(turns(clean, std::nullopt), (Texts{"Hello.", "Good, good."}));
  // Turn 0 takes the cleaned "Hello.", turn 1 was emptied and is left out, and turn 2 takes the
  // correction.
  EXPECT_EQ(turns(clean, corrected), (Texts{"Hello.", "Good."}));
  EXPECT_EQ(turns(std::nullopt, corrected), (Texts{"uh Hello", "um", "Good."}));

  auto blank = edits();
  // A blank correction does not hide a turn as a blank cleaned text does. It counts as no
  // correction, so the text beneath shows through.
  blank.correct({2, 3}, "   ");
  EXPECT_EQ(turns(clean, blank), (Texts{"Hello.", "Good, good."}));

  // Taking the correction back shows the text without it, which is what a
  // turn edited back to its unedited text compares with.
  EXPECT_EQ(turns(clean, corrected.without({2, 3})), (Texts{"Hello.", "Good, good."}));
}

TEST(TranscriptRenderingTest, LayersThatDoNotApplyAreIgnoredWhole) {
  auto version2 = cleaned({"A.", "B.", "C."});
  version2.version = 2;
  auto otherHash = cleaned({"A.", "B.", "C."});
  otherHash.rawSHA256 = std::string(64, 'd');
  const Texts raw = {"uh Hello", "um", "good good"};
  // One text too few, one too many, another version, another digest: each of these alone drops the
  // layer, even for turns whose text would have had a match.
  for (const auto& layer : {cleaned({"A.", "B."}), cleaned({"A.", "B.", "C.", "D."}), version2, otherHash})
    EXPECT_EQ(texts(TranscriptRendering::turns(threeTurns, sha, layer, std::nullopt, {})), raw);

  // A correction beyond the last base turn takes the speaker names down with it.
  auto beyond = edits({{"speaker_1", "Anna"}});
  beyond.correct({0, 1}, "Hi.");
  // The range ends at 4 but there are three base turns, so the edits do not apply. The correction
  // of turn 0, which would fit by itself, is lost with them.
  beyond.correct({2, 4}, "Too far.");
  const auto turns = TranscriptRendering::turns(threeTurns, sha, std::nullopt, beyond, {});
  EXPECT_EQ(texts(turns), raw);
  EXPECT_EQ(labels(turns), (Texts{"Speaker 1", "Speaker 2", "Speaker 1"}));

  // The cleaned text may apply while the edits do not, and the other way round.
  EXPECT_EQ(texts(TranscriptRendering::turns(threeTurns, sha, cleaned({"A.", "B.", "C."}), beyond, {})),
            (Texts{"A.", "B.", "C."}));
  // Without the range that ran past the end, the same edits apply, while the cleaned text of
  // version 2 is still ignored.
  auto fitting = beyond.without({2, 4});
  EXPECT_EQ(texts(TranscriptRendering::turns(threeTurns, sha, version2, fitting, {})),
            (Texts{"Hi.", "um", "good good"}));
}

TEST(TranscriptRenderingTest, ACorrectionOverSeveralBaseTurnsNeedsAMatchingDisplayedTurn) {
  // Two library voices that bear one name show as one displayed turn.
  const auto response = spoken({{"speaker_1", "One"}, {"voice_a", "Two"}, {"voice_b", "Three"}});
  auto corrected = edits();
  corrected.correct({1, 3}, "Two and three.");
  // With one name for both voices, base turns 1 and 2 show as one turn of range {1, 3}, exactly
  // the range of the correction.
  const Names sameName = {{"voice_a", "Anna"}, {"voice_b", "Anna"}};
  EXPECT_EQ(texts(TranscriptRendering::turns(response, sha, std::nullopt, corrected, sameName)),
            (Texts{"One", "Two and three."}));
  // Now the displayed ranges are {1, 2} and {2, 3}. The edits still apply as a layer, since three
  // base turns hold the range, but no displayed turn matches it and the cleaned texts stand.
  const Names otherNames = {{"voice_a", "Anna"}, {"voice_b", "Bo"}};
  EXPECT_EQ(
      texts(TranscriptRendering::turns(response, sha, cleaned({"1.", "2.", "3."}), corrected, otherNames)),
      (Texts{"1.", "2.", "3."}));
}

TEST(TranscriptRenderingTest, LocalNamesLabelNumberedSpeakersAndLibraryNamesTheVoices) {
  const auto response = spoken({{"speaker_1", "a"}, {"speaker_2", "b"}, {"voice_x", "c"}});
  // "From settings" and "Never" must not show up: numbered speakers get names from the edits
  // alone, library voices from the settings alone. Without edits speaker_2 falls back to its
  // number, even though the settings name it.
  const Names settings = {{"speaker_2", "From settings"}, {"voice_x", "Xena"}};
  const auto named = edits({{"speaker_2", "Bo"}, {"voice_x", "Never"}});
  EXPECT_EQ(labels(TranscriptRendering::turns(response, sha, std::nullopt, named, settings)),
            (Texts{"Speaker 1", "Bo", "Xena"}));
  EXPECT_EQ(labels(TranscriptRendering::turns(response, sha, std::nullopt, std::nullopt, settings)),
            (Texts{"Speaker 1", "Speaker 2", "Xena"}));
}

TEST(TranscriptRenderingTest, CountsDoNotDependOnTheSideFiles) {
  auto response = spoken({{"speaker_1", "a"}, {"voice_x", "b"}, {"speaker_1", "c"}});
  // The event brings a third speaker ID, but events count neither as words nor towards the
  // speakers.
  response.words.push_back({"(laughs)", WordKind::audioEvent, std::nullopt, 40.0, 41.0, "speaker_3"});
  auto named = edits({{"speaker_1", "Anna"}});
  named.correct({0, 1}, "A.");
  const auto plain = TranscriptRendering::render(response, sha, std::nullopt, std::nullopt, {});
  // The cleanup empties turn 0, yet the turn is shown because its correction supplies the text.
  // The counts come from the raw words, so they stay at 3 words and 2 speakers.
  const auto layered = TranscriptRendering::render(response, sha, cleaned({"", "B.", "C."}), named, {});
  EXPECT_EQ(plain.words, 3u);
  EXPECT_EQ(plain.speakers, 2u);
  EXPECT_EQ(layered.words, plain.words);
  EXPECT_EQ(layered.speakers, plain.speakers);
  EXPECT_EQ(layered.markdown, "**Anna** [00:00:00]\n\nA.\n\n**voice_x** [00:00:10]\n\nB.\n\n"
                              "**Anna** [00:00:20]\n\nC.\n");
}

TEST(TranscriptRenderingTest, RenderingFromTheFolderReadsTheSideFilesOfThisRawTranscript) {
  test::TempDir dir;
  const std::string raw = R"({"language_code": "en", "text": "Hi there. Bye.", "words": [
      {"text": "Hi", "type": "word", "start": 0.0, "end": 0.4, "speaker_id": "speaker_0"},
      {"text": " ", "type": "spacing"},
      {"text": "there.", "type": "word", "start": 0.5, "end": 0.9, "speaker_id": "speaker_0"},
      {"text": " ", "type": "spacing"},
      {"text": "Bye.", "type": "word", "start": 65.0, "end": 65.5, "speaker_id": "speaker_1"}]})";
  const auto response = parseTranscript(raw, std::nullopt);
  // The digest is taken over the raw bytes, not the parsed response, so side files must carry this
  // very value to apply.
  const auto rawSHA = TranscriptRendering::sha256(raw);
  // The folder is read anew at each call, so the steps below just change a file and render again.
  const auto render = [&] { return TranscriptRendering::render(raw, response, dir.path(), {}).markdown; };

  const std::string plain = "**Speaker 1** [00:00:00]\n\nHi there.\n\n**Speaker 2** [00:01:05]\n\nBye.\n";
  EXPECT_EQ(render(), plain);

  // The empty second text hides the turn of speaker_1 until a correction gives it words again.
  CleanedTranscript clean{1, rawSHA, "openai", "gpt", {"Hi there!", ""}};
  test::writeFile(dir / ".transcript.clean.json", clean.encoded());
  EXPECT_EQ(render(), "**Speaker 1** [00:00:00]\n\nHi there!\n");

  // Names are keyed by ID, not by the number shown: speaker_1 is the second to speak, so it reads
  // "Speaker 2" until this entry makes it "Bo".
  TranscriptEdits named{1,  rawSHA, *Timestamp::fromRfc3339("2024-05-01T10:00:00Z"), {{"speaker_1", "Bo"}},
                        {}, {}};
  named.correct({1, 2}, "Goodbye.");
  test::writeFile(dir / ".transcript.edits.json", named.encoded());
  EXPECT_EQ(render(), "**Speaker 1** [00:00:00]\n\nHi there!\n\n**Bo** [00:01:05]\n\nGoodbye.\n");

  // The cleaned file gone, the raw text comes back under the correction.
  std::filesystem::remove(dir / ".transcript.clean.json");
  EXPECT_EQ(render(), "**Speaker 1** [00:00:00]\n\nHi there.\n\n**Bo** [00:01:05]\n\nGoodbye.\n");

  // Any change of the raw bytes, even one that parses alike, retires both side files.
  test::writeFile(dir / ".transcript.clean.json", clean.encoded());
  // The response passed in is the same as before. Just the digest differs, which is enough to put
  // both layers aside.
  EXPECT_EQ(TranscriptRendering::render(raw + "\n", response, dir.path(), {}).markdown, plain);

  // A side file edited into something unreadable is left out.
  test::writeFile(dir / ".transcript.edits.json",
                  R"({"version": 1, "raw_sha256": ")" + rawSHA +
                      R"(", "changed_at": "2024-05-01T10:00:00Z", "turns": {"one": "x"}})");
  // The key "one" makes the edits unreadable, but the cleaned file is read on its own and still
  // applies.
  EXPECT_EQ(render(), "**Speaker 1** [00:00:00]\n\nHi there!\n");
}

TEST(TranscriptRenderingTest, Sha256IsLowerCaseHexadecimal) {
  // Both are standard check values of SHA-256. Lower case matters because applies compares digests
  // exactly; capitals would make stored side files stop applying.
  EXPECT_EQ(TranscriptRendering::sha256(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(TranscriptRendering::sha256("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace velmora
