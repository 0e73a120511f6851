/*
 * Works out which providers the chosen models use and where they are reached, and converts the
 * settings to and from JSON.
 */
#include "core/settings/ProcessingSettings.h"

#include "core/foundation/JsonEncoding.h"
#include "core/settings/RecordFields.h"

namespace velmora {

// Walks the providers that offer text rather than the two choices, which gives list order and no
// duplicates. A model chosen from elevenlabs is left out, as it offers no text. The enabled flag
// plays no part.
std::vector<ModelProvider> ProcessingSettings::selectedProviders() const {
  auto chosen = [this](ModelProvider provider) {
    return (cleanupModel && cleanupModel->provider == provider) ||
           (summaryModel && summaryModel->provider == provider);
  };
  std::vector<ModelProvider> providers;
  for (ModelProvider provider : modelProvidersOffering(ModelCapability::text))
    if (chosen(provider)) providers.push_back(provider);
  return providers;
}

// Knows nothing of environment overrides; Config::modelAPIBase looks for those first.
std::string ProcessingSettings::apiBase(ModelProvider provider) const {
  return provider == ModelProvider::local ? localBase : std::string(defaultBase(provider));
}

JsonValue toJson(const ProcessingSettings& settings) {
  JsonObjectBuilder object;
  object.set("enabled", settings.enabled);
  object.set("cleanup_model", settings.cleanupModel);
  object.set("summary_model", settings.summaryModel);
  object.set("rename_folders", settings.renameFolders);
  object.set("max_attempts", settings.maxAttempts);
  // Written only when it differs from the built-in address.
  if (settings.localBase != ProcessingSettings::defaultLocalBase)
    object.set("local_base", settings.localBase);
  return object.build();
}

ProcessingSettings fromJson(const JsonReader& reader, JsonType<ProcessingSettings>) {
  // Has to list each key that toJson writes, or a saved file would be refused when read back.
  rejectUnknownKeys(
      reader, {"enabled", "cleanup_model", "summary_model", "rename_folders", "max_attempts", "local_base"});
  ProcessingSettings settings;
  readField(reader, "enabled", settings.enabled);
  settings.cleanupModel = reader.optional<ModelChoice>("cleanup_model");
  settings.summaryModel = reader.optional<ModelChoice>("summary_model");
  readField(reader, "rename_folders", settings.renameFolders);
  readField(reader, "max_attempts", settings.maxAttempts);
  readField(reader, "local_base", settings.localBase);
  return settings;
}

} // namespace velmora
