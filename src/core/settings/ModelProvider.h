#pragma once

#include "core/settings/ModelCapability.h"
#include "core/settings/ModelLimits.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The model providers, in the order in which they are listed everywhere. The
// raw value is the name under which a provider is stored in every file.
enum class ModelProvider { elevenlabs, anthropic, openai, openrouter, local };

inline constexpr std::array<ModelProvider, 5> allModelProviders{
    ModelProvider::elevenlabs, ModelProvider::anthropic, ModelProvider::openai, ModelProvider::openrouter,
    ModelProvider::local};

std::string_view rawValue(ModelProvider provider);
// Exactly the five lower-case names; none for any other text.
std::optional<ModelProvider> modelProviderFromRawValue(std::string_view text);

std::string_view displayName(ModelProvider provider);
std::set<ModelCapability> capabilities(ModelProvider provider);
bool can(ModelProvider provider, ModelCapability capability);
// The raw value followed by ".key"; none for a provider that needs no key.
std::optional<std::string> keyFileName(ModelProvider provider);
bool needsKey(ModelProvider provider);
// The environment variable that overrides the provider's API base.
std::string_view baseEnvironmentKey(ModelProvider provider);
// The API base used when nothing overrides it.
std::string_view defaultBase(ModelProvider provider);
bool runsOnThisMac(ModelProvider provider);
ModelLimits limits(ModelProvider provider);

// The providers that can do the capability, in case order.
std::vector<ModelProvider> modelProvidersOffering(ModelCapability capability);

// In JSON a provider is its raw value; any other text fails as corrupt data.
JsonValue toJson(ModelProvider provider);
ModelProvider fromJson(const JsonReader& reader, JsonType<ModelProvider>);

} // namespace velmora
