/*
 * Builds the client for a provider: the base address is cleaned, wrapped with transport and retry
 * settings in a ModelHTTP, and handed to the matching client class. A null result means that no
 * client can be made, so callers must test for it. live() only fills in the program's real
 * settings and leaves the choice to make().
 */
#include "core/models/ModelClients.h"

#include "core/http/CurlTransport.h"
#include "core/models/AnthropicClient.h"
#include "core/models/LocalModelClient.h"
#include "core/models/OpenAIClient.h"
#include "core/models/OpenRouterClient.h"
#include "core/settings/Config.h"

namespace velmora::ModelClients {

std::shared_ptr<ModelClient> make(ModelProvider provider, std::string base, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper) {
  while (base.ends_with('/')) base.pop_back();
  ModelHTTP http(provider, std::move(base), std::move(transport), retry, std::move(sleeper));
  switch (provider) {
  case ModelProvider::elevenlabs:
    return nullptr;
  case ModelProvider::anthropic:
    return key ? std::make_shared<AnthropicClient>(std::move(http), *key) : nullptr;
  case ModelProvider::openai:
    return key ? std::make_shared<OpenAIClient>(std::move(http), *key) : nullptr;
  case ModelProvider::openrouter:
    return key ? std::make_shared<OpenRouterClient>(std::move(http), *key) : nullptr;
  case ModelProvider::local:
    return std::make_shared<LocalModelClient>(std::move(http));
  }
  // Reached only by a value outside the enumeration, since every case above returns.
  return nullptr;
}

std::shared_ptr<ModelClient> live(ModelProvider provider, const Config& config,
                                  const std::optional<APIKey>& key, std::shared_ptr<Transport> transport) {
  // A passed transport is used as it is; a new one is created only when the pointer is null.
  return make(provider, config.modelAPIBase(provider), key,
              transport ? std::move(transport) : CurlTransport::upload(), retryPolicy, Sleeper::task());
}

} // namespace velmora::ModelClients
