#pragma once

#include "core/models/ModelClient.h"
#include "core/models/ModelHTTP.h"

namespace velmora {

// The client of a language-model server on this computer that speaks the
// OpenAI chat-completions protocol. It sends no credentials; its "key check"
// asks whether the server answers at all, and its speech models are the
// program's own on-device models.
class LocalModelClient final : public ModelClient {
public:
  explicit LocalModelClient(ModelHTTP http) : http_(std::move(http)) {}

  ModelProvider provider() const override { return ModelProvider::local; }
  // GET /v1/models; any 2xx answer is success.
  void checkKey(std::stop_token stop = {}) const override;
  // The on-device speech models without a request; for text the server's
  // models ordered by id.
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override;
  // POST /v1/chat/completions.
  GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const override;

private:
  ModelHTTP http_;
};

} // namespace velmora
