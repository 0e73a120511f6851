#pragma once

#include "core/foundation/APIKey.h"
#include "core/models/ModelClient.h"
#include "core/models/ModelHTTP.h"

namespace velmora {

// The client of the Anthropic Messages API: lists the account's models page
// by page, checks the key, and answers one prompt. The key goes into the
// "x-api-key" header and nowhere else.
class AnthropicClient final : public ModelClient {
public:
  static constexpr std::string_view apiVersion = "2023-06-01";
  // The first page and at most nine further ones.
  static constexpr int maxModelPages = 10;

  AnthropicClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {}

  ModelProvider provider() const override { return ModelProvider::anthropic; }
  // GET /v1/models with a limit of 1; any 2xx answer is success.
  void checkKey(std::stop_token stop = {}) const override;
  // None for speech, without a request; for text the pages in order.
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override;
  // POST /v1/messages.
  GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const override;

private:
  HTTPHeaders headers() const;

  ModelHTTP http_;
  APIKey key_;
};

} // namespace velmora
