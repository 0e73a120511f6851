#pragma once

#include "core/settings/ModelCapability.h"
#include "core/settings/ModelProvider.h"

#include <compare>

namespace velmora {

// The key of one cached model list: a provider's models for one capability.
struct ModelListKey {
  ModelProvider provider = ModelProvider::elevenlabs;
  ModelCapability capability = ModelCapability::text;

  auto operator<=>(const ModelListKey&) const = default;
};

} // namespace velmora
