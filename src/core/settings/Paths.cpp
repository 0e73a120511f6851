/*
 * Places a provider's key file in the application-support folder, if it needs one.
 */
#include "core/settings/Paths.h"

namespace velmora {

std::optional<std::filesystem::path> Paths::modelKey(ModelProvider provider) const {
  auto name = keyFileName(provider);
  if (!name) return std::nullopt;
  return appSupport / *name;
}

} // namespace velmora
