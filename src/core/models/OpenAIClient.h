#pragma once

#include "core/foundation/APIKey.h"
#include "core/models/ModelClient.h"
#include "core/models/ModelHTTP.h"

namespace velmora {

// The client of the OpenAI Responses API: lists the text or speech models,
// checks the key, and answers one prompt without storing it at the service.
// The key goes into the "Authorization" header and nowhere else.
class OpenAIClient final : public ModelClient {
public:
  OpenAIClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {}

  ModelProvider provider() const override { return ModelProvider::openai; }
  // GET /v1/models; any 2xx answer is success.
  void checkKey(std::stop_token stop = {}) const override;
  // The models the catalog offers for the capability, ids only, newest
  // first (a missing creation time counts as 0), then by id.
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override;
  // POST /v1/responses.
  GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const override;

private:
  HTTPHeaders headers() const;

  ModelHTTP http_;
  APIKey key_;
};

} // namespace velmora
