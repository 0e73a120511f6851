#pragma once

#include "core/models/GenerateRequest.h"
#include "core/models/GenerateResult.h"
#include "core/models/ProviderClient.h"

#include <stop_token>

namespace velmora {

// A provider client that can also answer prompts. Every operation fails
// with ModelError; a triggered stop token ends a call with CancellationError.
class ModelClient : public ProviderClient {
public:
  // Sends one prompt and returns the answer text.
  virtual GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const = 0;
};

} // namespace velmora
