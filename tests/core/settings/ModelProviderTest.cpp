/*
 * Pins the fixed facts about each model provider and the value types built on them. The raw value
 * is the key to the rest: it is the text parsed from and written to JSON, and it must match
 * exactly, case included. A table then holds, provider by provider, the capabilities, key file,
 * environment variable and limits that other code relies on.
 */
#include "core/settings/ModelProvider.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/ModelChoice.h"
#include "core/settings/ModelInfo.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velmora {
namespace {

using enum ModelProvider;

TEST(ModelProviderTest, RawValuesAreExactLowerCaseNames) {
  EXPECT_EQ(modelProviderFromRawValue("openai"), openai);
  EXPECT_EQ(modelProviderFromRawValue("OpenAI"), std::nullopt);
  EXPECT_EQ(modelProviderFromRawValue(""), std::nullopt);
  // Going there and back for every provider catches one that has a raw value but cannot be parsed
  // from it.
  for (ModelProvider provider : allModelProviders)
    EXPECT_EQ(modelProviderFromRawValue(rawValue(provider)), provider);
  EXPECT_EQ(displayName(openrouter), "OpenRouter");
  EXPECT_EQ(displayName(elevenlabs), "ElevenLabs");
}

TEST(ModelProviderTest, Catalogue) {
  struct Row {
    ModelProvider provider;
    bool text;
    bool speech;
    std::optional<std::string> keyFile;
    const char* environmentKey;
  };
  const Row rows[] = {
      {elevenlabs, false, true, "elevenlabs.key", "VELMORA_ELEVENLABS_API_BASE"},
      {anthropic, true, false, "anthropic.key", "VELMORA_ANTHROPIC_API_BASE"},
      {openai, true, true, "openai.key", "VELMORA_OPENAI_API_BASE"},
      {openrouter, true, true, "openrouter.key", "VELMORA_OPENROUTER_API_BASE"},
      {local, true, true, std::nullopt, "VELMORA_LOCAL_API_BASE"},
  };
  for (const auto& row : rows) {
    // Names the provider in a failure message, as the checks below are the same for each row.
    SCOPED_TRACE(std::string(rawValue(row.provider)));
    EXPECT_EQ(can(row.provider, ModelCapability::text), row.text);
    EXPECT_EQ(can(row.provider, ModelCapability::speech), row.speech);
    // Each flag counts as 0 or 1, so openai must have 1 + 1 = 2 capabilities and anthropic 1 + 0 =
    // 1. This catches an extra capability that the two checks above would miss.
    EXPECT_EQ(capabilities(row.provider).size(), std::size_t(row.text) + std::size_t(row.speech));
    EXPECT_EQ(keyFileName(row.provider), row.keyFile);
    // A provider needs a key exactly when it has a file to keep one in; the two must change
    // together.
    EXPECT_EQ(needsKey(row.provider), row.keyFile.has_value());
    EXPECT_EQ(baseEnvironmentKey(row.provider), row.environmentKey);
    EXPECT_EQ(runsOnThisMac(row.provider), row.provider == local);
    EXPECT_EQ(limits(row.provider), row.provider == local ? ModelLimits::onThisMac : ModelLimits::hosted);
  }
  EXPECT_EQ(ModelLimits::onThisMac.generateTimeout, std::chrono::seconds(1800));
  EXPECT_EQ(ModelLimits::onThisMac.cleanupChunkCharacters, 2000);
  EXPECT_EQ(ModelLimits::hosted.generateTimeout, std::chrono::seconds(300));
  EXPECT_EQ(ModelLimits::hosted.cleanupChunkCharacters, 6000);
  EXPECT_EQ(defaultBase(local), "http://localhost:1234");
  EXPECT_EQ(defaultBase(openrouter), "https://openrouter.ai/api");
}

// Both lists follow the order of the enum, with elevenlabs missing from text and anthropic from
// speech.
TEST(ModelProviderTest, OfferingKeepsCaseOrder) {
  EXPECT_EQ(modelProvidersOffering(ModelCapability::text),
            (std::vector{anthropic, openai, openrouter, local}));
  EXPECT_EQ(modelProvidersOffering(ModelCapability::speech),
            (std::vector{elevenlabs, openai, openrouter, local}));
  EXPECT_EQ(modelCapabilityFromRawValue("speech"), ModelCapability::speech);
  EXPECT_EQ(modelCapabilityFromRawValue("Speech"), std::nullopt);
}

TEST(ModelProviderTest, JsonIsTheRawValueAndOtherTextsFail) {
  EXPECT_EQ(SerdeJSON::encodeCompact(openrouter), "\"openrouter\"");
  EXPECT_EQ(SerdeJSON::decode<ModelProvider>("\"local\""), local);
  EXPECT_THROW(SerdeJSON::decode<ModelProvider>("\"Local\""), DecodingError);
  // A value of the wrong type fails with the same error type as an unknown name.
  EXPECT_THROW(SerdeJSON::decode<ModelProvider>("3"), DecodingError);
}

TEST(ModelChoiceTest, EqualityAndHashTakeProviderAndModel) {
  ModelChoice viaOpenAI{openai, "gpt-4o"};
  ModelChoice viaOpenRouter{openrouter, "gpt-4o"};
  EXPECT_NE(viaOpenAI, viaOpenRouter);
  // The model name is compared as written, so the trailing space makes a different choice.
  EXPECT_NE(viaOpenAI, (ModelChoice{openai, "gpt-4o "}));
  // Three choices go in, but the third equals the first, so the set keeps two. This needs equal
  // choices to have equal hashes.
  std::unordered_set<ModelChoice> set{viaOpenAI, viaOpenRouter, ModelChoice{openai, "gpt-4o"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ModelInfoTest, EqualityComparesEveryField) {
  ModelInfo bare{"claude"};
  ModelInfo named{"claude", "Claude"};
  EXPECT_NE(bare, named);
  // Fields left out of the braces are empty optionals, so the short and the long form are equal.
  EXPECT_EQ(bare, (ModelInfo{"claude", std::nullopt, std::nullopt, std::nullopt}));
}

} // namespace
} // namespace velmora
