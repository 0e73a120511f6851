#pragma once

#include "core/settings/ModelProvider.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The model chosen for one refinement step.
struct ModelChoice {
  ModelProvider provider;
  std::string model;

  bool operator==(const ModelChoice&) const = default;
};

// {"provider", "model"}; reading refuses any other key and requires both.
JsonValue toJson(const ModelChoice& choice);
ModelChoice fromJson(const JsonReader& reader, JsonType<ModelChoice>);

} // namespace velmora

template <> struct std::hash<velmora::ModelChoice> {
  std::size_t operator()(const velmora::ModelChoice& choice) const noexcept {
    auto seed = std::hash<std::string_view>()(velmora::rawValue(choice.provider));
    return seed * 31 + std::hash<std::string>()(choice.model);
  }
};
