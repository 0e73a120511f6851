#pragma once

#include "core/settings/ModelChoice.h"
#include "core/settings/ModelProvider.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// Cleanup, titles, summaries and folder names made by language models.
struct ProcessingSettings {
  static constexpr std::string_view defaultLocalBase = "http://localhost:1234";

  bool enabled = true;
  // None means no cleanup.
  std::optional<ModelChoice> cleanupModel;
  // None means neither name nor summary is written.
  std::optional<ModelChoice> summaryModel;
  bool renameFolders = true;
  std::int64_t maxAttempts = 3;
  // The API base of the provider local.
  std::string localBase = std::string(defaultLocalBase);

  // The providers of the chosen models, each once, in the order providers are listed.
  std::vector<ModelProvider> selectedProviders() const;
  // localBase for local, else the provider's default base.
  std::string apiBase(ModelProvider provider) const;

  bool operator==(const ProcessingSettings&) const = default;
};

JsonValue toJson(const ProcessingSettings& settings);
ProcessingSettings fromJson(const JsonReader& reader, JsonType<ProcessingSettings>);

} // namespace velmora
