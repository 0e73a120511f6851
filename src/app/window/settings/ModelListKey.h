#pragma once

#include "core/settings/ModelCapability.h"
#include "core/settings/ModelProvider.h"

#include <compare>
#include <string>

namespace velmora {

// The key of one cached model list: a provider's models for one capability.
struct ModelListKey {
  ModelProvider provider = ModelProvider::elevenlabs;
  ModelCapability capability = ModelCapability::text;

  // "<provider>.<capability>", the key the views look a list up by.
  std::string text() const {
    return std::string(rawValue(provider)) + "." + std::string(rawValue(capability));
  }

  auto operator<=>(const ModelListKey&) const = default;
};

} // namespace velmora
