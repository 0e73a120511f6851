/*
 * Puts the provider's display name before a fixed rejection text.
 */
#include "core/status/KeyRejection.h"

namespace velmora::KeyRejection {

std::string modelKey(ModelProvider provider) {
  return std::string(displayName(provider)) + " rejected the API key";
}

} // namespace velmora::KeyRejection
