/*
 * Maps capabilities to raw text and back; the way back compares against rawValue, so a new name is
 * needed in one place only.
 */
#include "core/settings/ModelCapability.h"

namespace velmora {

std::string_view rawValue(ModelCapability capability) {
  switch (capability) {
  case ModelCapability::text:
    return "text";
  case ModelCapability::speech:
    return "speech";
  }
  return "text";
}

std::optional<ModelCapability> modelCapabilityFromRawValue(std::string_view text) {
  for (ModelCapability capability : allModelCapabilities)
    if (rawValue(capability) == text) return capability;
  return std::nullopt;
}

} // namespace velmora
