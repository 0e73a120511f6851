/*
 * Answers questions about a provider from one constant table indexed by the enum's value. Searches
 * and filters walk allModelProviders, so their results keep that order. The limits depend on
 * whether the provider is local, not on a table column. JSON goes through the raw value in both
 * directions.
 */
#include "core/settings/ModelProvider.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

#include <fmt/format.h>

namespace velmora {

namespace {

// The fixed catalogue, one row per provider in case order.
struct ProviderRow {
  std::string_view rawValue;
  std::string_view displayName;
  bool text;
  bool speech;
  // When false, keyFileName gives no name and Paths::modelKey no path.
  bool needsKey;
  std::string_view baseEnvironmentKey;
  // ProcessingSettings::apiBase uses its own localBase for local instead of this column.
  std::string_view defaultBase;
};

// The enum's value is the row index, so the rows must stand in the order of ModelProvider: openai
// has the value 2 and gets the third row. A new provider needs a row here and an entry in
// allModelProviders.
const ProviderRow& row(ModelProvider provider) {
  static constexpr ProviderRow rows[] = {
      {"elevenlabs", "ElevenLabs", false, true, true, "VELMORA_ELEVENLABS_API_BASE",
       "https://api.elevenlabs.io"},
      {"anthropic", "Anthropic", true, false, true, "VELMORA_ANTHROPIC_API_BASE",
       "https://api.anthropic.com"},
      {"openai", "OpenAI", true, true, true, "VELMORA_OPENAI_API_BASE", "https://api.openai.com"},
      {"openrouter", "OpenRouter", true, true, true, "VELMORA_OPENROUTER_API_BASE",
       "https://openrouter.ai/api"},
      {"local", "Local", true, true, false, "VELMORA_LOCAL_API_BASE", "http://localhost:1234"},
  };
  return rows[static_cast<int>(provider)];
}

} // namespace

std::string_view rawValue(ModelProvider provider) { return row(provider).rawValue; }

std::optional<ModelProvider> modelProviderFromRawValue(std::string_view text) {
  for (ModelProvider provider : allModelProviders)
    if (rawValue(provider) == text) return provider;
  return std::nullopt;
}

std::string_view displayName(ModelProvider provider) { return row(provider).displayName; }

std::set<ModelCapability> capabilities(ModelProvider provider) {
  std::set<ModelCapability> result;
  if (row(provider).text) result.insert(ModelCapability::text);
  if (row(provider).speech) result.insert(ModelCapability::speech);
  return result;
}

bool can(ModelProvider provider, ModelCapability capability) {
  // Whatever is not text is answered from the speech column, so a third capability would need its
  // own case here.
  return capability == ModelCapability::text ? row(provider).text : row(provider).speech;
}

// openai gives "openai.key", while local gives none.
std::optional<std::string> keyFileName(ModelProvider provider) {
  if (!row(provider).needsKey) return std::nullopt;
  return std::string(rawValue(provider)) + ".key";
}

bool needsKey(ModelProvider provider) { return row(provider).needsKey; }

std::string_view baseEnvironmentKey(ModelProvider provider) { return row(provider).baseEnvironmentKey; }

std::string_view defaultBase(ModelProvider provider) { return row(provider).defaultBase; }

bool runsOnThisMac(ModelProvider provider) { return provider == ModelProvider::local; }

ModelLimits limits(ModelProvider provider) {
  // local gets 1800 seconds and chunks of 2000 characters, the others 300 seconds and 6000.
  return runsOnThisMac(provider) ? ModelLimits::onThisMac : ModelLimits::hosted;
}

// For speech this gives elevenlabs, openai, openrouter and local, in that order.
std::vector<ModelProvider> modelProvidersOffering(ModelCapability capability) {
  std::vector<ModelProvider> result;
  for (ModelProvider provider : allModelProviders)
    if (can(provider, capability)) result.push_back(provider);
  return result;
}

JsonValue toJson(ModelProvider provider) { return JsonValue::string(std::string(rawValue(provider))); }

ModelProvider fromJson(const JsonReader& reader, JsonType<ModelProvider>) {
  auto text = reader.as<std::string>();
  auto provider = modelProviderFromRawValue(text);
  // The dereference below relies on fail not returning.
  if (!provider)
    reader.fail(fmt::format("Cannot initialize ModelProvider from invalid String value {}", text));
  return *provider;
}

} // namespace velmora
