/*
 * Checks the rules that decide which models a user is offered, how a search filters them and in
 * what order they are listed. The rules are called as plain static functions on ids, modality
 * lists and ModelInfo values, so the tests need no server and no fixture. Most are tables of input
 * and expected outcome, with the input printed on failure. The fixed speech lists are compared
 * entry by entry, so a change to the catalog has to be made here too.
 */
#include "core/models/ModelCatalog.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ModelCatalogTest, OpenAITextModelsContainNoExcludedWord) {
  // Exclusion works by finding a word anywhere in the id, whatever its case: "TTS-1-hd" and
  // "whisperer" are both out. An id that holds none of the words is offered, even one as unlike a
  // model name as "anything at all".
  const std::vector<std::pair<std::string, bool>> cases{
      {"gpt-5", true},
      {"o4-mini", true},
      {"anything at all", true},
      {"text-embedding-3-large", false},
      {"TTS-1-hd", false},
      {"gpt-4o-AUDIO-preview", false},
      {"gpt-realtime", false},
      {"gpt-4o-transcribe", false},
      {"gpt-image-1", false},
      {"omni-moderation-latest", false},
      {"o3-deep-research", false},
      {"gpt-live", false},
      {"whisperer", false},
  };
  for (const auto& [id, offered] : cases) EXPECT_EQ(ModelCatalog::offersOpenAI(id), offered) << id;
}

TEST(ModelCatalogTest, OpenAISpeechModelsAreWhisperOneAndTheDiarizingOnes) {
  // "whisper-1" has to be the whole id, so "whisper-1-large" is out, while the diarizing mark may
  // stand inside a longer id, as in "X-Transcribe-Diarize-2". Both comparisons ignore case.
  const std::vector<std::tuple<std::string, bool, bool>> cases{
      // id, speech, diarizing
      {"whisper-1", true, false},
      {"WHISPER-1", true, false},
      {"gpt-4o-transcribe-diarize", true, true},
      {"X-Transcribe-Diarize-2", true, true},
      {"whisper-2", false, false},
      {"whisper-1-large", false, false},
      {"gpt-4o-transcribe", false, false},
      {"gpt-4o-mini-transcribe", false, false},
  };
  for (const auto& [id, speech, diarizing] : cases) {
    EXPECT_EQ(ModelCatalog::offersOpenAISpeech(id), speech) << id;
    EXPECT_EQ(ModelCatalog::isOpenAIDiarizing(id), diarizing) << id;
    // The search text leaves out the first letter so that it finds "transcribe" and "Transcribe"
    // alike. Here it picks the two plain transcription ids, which must be missing from the text
    // list as well.
    if (!speech && id.find("ranscribe") != std::string::npos) {
      EXPECT_FALSE(ModelCatalog::offersOpenAI(id)) << id << " is in neither list";
    }
  }
}

TEST(ModelCatalogTest, OpenRouterModalitiesMustBeExactlyOne) {
  using List = std::vector<std::string>;
  EXPECT_TRUE(ModelCatalog::offersOpenRouter(List{"text"}));
  EXPECT_TRUE(ModelCatalog::offersOpenRouterSpeech(List{"transcription"}));
  // A repeated "text" fails just as a mixed list does, so the list's length counts and not only
  // its contents. "Text" fails because modalities are compared with their case.
  for (const auto& modalities : {List{}, List{"text", "text"}, List{"text", "image"}, List{"Text"}}) {
    EXPECT_FALSE(ModelCatalog::offersOpenRouter(modalities));
    EXPECT_FALSE(ModelCatalog::offersOpenRouterSpeech(modalities));
  }
  EXPECT_FALSE(ModelCatalog::offersOpenRouter(List{"transcription"}));
  EXPECT_FALSE(ModelCatalog::offersOpenRouterSpeech(List{"text"}));
}

TEST(ModelCatalogTest, SearchWordsMayComeInAnyOrderAndCase) {
  const ModelInfo medical{"scribe_v2_medical", "Scribe v2 Medical"};
  const std::vector<std::pair<std::string, bool>> cases{
      {"medical scribe", true},
      {"SCRIBE  Medical", true},
      {"", true},
      {" \t\n", true},
      {"v2_med", true},
      {"cal med", true},
      {"v3", false},
      {"medical surgeon", false},
      {"scribe_v2 medical\u2003v2", true},
  };
  for (const auto& [query, shown] : cases) EXPECT_EQ(ModelCatalog::matches(medical, query), shown) << query;
  // Case is ignored beyond ASCII too, and a model without a name is searched by its id.
  EXPECT_TRUE(ModelCatalog::matches(ModelInfo{"ÄRGER-7"}, "ärger"));
  EXPECT_FALSE(ModelCatalog::matches(ModelInfo{"gpt-5"}, "gpt-5 turbo"));
}

TEST(ModelCatalogTest, NamesOrderTheModelsThenIDs) {
  EXPECT_EQ(ModelCatalog::sortedByName({{"b"}, {"A"}, {"a"}}), (std::vector<ModelInfo>{{"A"}, {"a"}, {"b"}}));
  // A model without a name is ordered by its id, so the keys here are "Alpha", "b" and "Zulu".
  // Ignoring case matters: in byte order "Zulu" would come before "b".
  EXPECT_EQ(ModelCatalog::sortedByName({{"z-id", "Alpha"}, {"b"}, {"a-id", "Zulu"}}),
            (std::vector<ModelInfo>{{"z-id", "Alpha"}, {"b"}, {"a-id", "Zulu"}}));
  EXPECT_TRUE(ModelCatalog::sortedByName({}).empty());
  // Canonically equivalent names are equal keys; the ids decide.
  EXPECT_EQ(ModelCatalog::sortedByName({{"2", "Caf\u00E9"}, {"1", "Cafe\u0301"}}),
            (std::vector<ModelInfo>{{"1", "Cafe\u0301"}, {"2", "Caf\u00E9"}}));
  // Equal in key and id: kept in input order, duplicates kept.
  EXPECT_EQ(ModelCatalog::sortedByName({{"x", "N", 1}, {"x", "n", 2}, {"x", "N", 3}}),
            (std::vector<ModelInfo>{{"x", "N", 1}, {"x", "n", 2}, {"x", "N", 3}}));
}

TEST(ModelCatalogTest, FixedLists) {
  std::vector<std::string> ids;
  for (const auto& model : ModelCatalog::localSpeech()) {
    ids.push_back(model.id);
    // Comparing with a ModelInfo built from the id alone shows that the other fields keep their
    // defaults.
    EXPECT_EQ(model, ModelInfo{model.id}) << "an id only";
  }
  // Comparing whole vectors fixes the order as well as the contents.
  EXPECT_EQ(ids, (std::vector<std::string>{"large-v3-v20240930_turbo", "large-v3-v20240930_turbo_632MB",
                                           "large-v3-v20240930", "large-v3-v20240930_626MB", "large-v3_turbo",
                                           "large-v3", "large-v2_turbo", "large-v2", "medium", "small",
                                           "base", "tiny"}));
  EXPECT_EQ(ModelCatalog::elevenLabsSpeech(),
            (std::vector<ModelInfo>{{"scribe_v3", "Scribe v3"},
                                    {"scribe_v2", "Scribe v2"},
                                    {"scribe_v2_medical", "Scribe v2 Medical"}}));
}

} // namespace
} // namespace velmora
