#pragma once

#include "core/foundation/APIKey.h"
#include "core/models/ModelClient.h"
#include "core/models/ModelHTTP.h"

namespace velmora {

// The client of OpenRouter's OpenAI-style API. Its model list is public and
// fetched without the key; every generation asks to be routed only to
// upstream providers that do not collect the data; a failure reported inside
// a 2xx answer becomes an HTTP-style error.
class OpenRouterClient final : public ModelClient {
public:
  OpenRouterClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {}

  ModelProvider provider() const override { return ModelProvider::openrouter; }
  // GET /v1/key; any 2xx answer is success.
  void checkKey(std::stop_token stop = {}) const override;
  // GET /v1/models, kept by output modalities and ordered by name.
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override;
  // POST /v1/chat/completions.
  GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const override;

private:
  HTTPHeaders headers() const;

  ModelHTTP http_;
  APIKey key_;
};

} // namespace velmora
