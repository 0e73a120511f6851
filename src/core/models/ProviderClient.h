#pragma once

#include "core/settings/ModelCapability.h"
#include "core/settings/ModelInfo.h"
#include "core/settings/ModelProvider.h"

#include <stop_token>
#include <vector>

namespace velmora {

// A provider's API as the rest of the system sees it: which provider it is,
// whether it accepts the client's key, and which of its models offer a
// capability. A triggered stop token ends a call with CancellationError.
class ProviderClient {
public:
  virtual ~ProviderClient() = default;

  virtual ModelProvider provider() const = 0;
  // One cheap request; fails when the provider refuses the credentials.
  virtual void checkKey(std::stop_token stop = {}) const = 0;
  virtual std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const = 0;
};

} // namespace velmora
