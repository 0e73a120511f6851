#pragma once

#include "core/models/ModelClient.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace velmora {

// A model client that counts the generation requests made through it, so
// that a pass can report how many it sent. A request is counted when it
// starts, whatever it returns. Safe to call from several threads.
class CountingClient final : public ModelClient {
public:
  explicit CountingClient(std::shared_ptr<const ModelClient> inner)
      : provider_(inner->provider()), inner_(std::move(inner)) {}

  std::int64_t count() const { return count_.load(); }

  ModelProvider provider() const override { return provider_; }
  void checkKey(std::stop_token stop = {}) const override { inner_->checkKey(std::move(stop)); }
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override {
    return inner_->listModels(capability, std::move(stop));
  }
  GenerateResult generate(const GenerateRequest& request, std::stop_token stop = {}) const override {
    ++count_;
    return inner_->generate(request, std::move(stop));
  }

private:
  const ModelProvider provider_;
  const std::shared_ptr<const ModelClient> inner_;
  mutable std::atomic<std::int64_t> count_{0};
};

} // namespace velmora
