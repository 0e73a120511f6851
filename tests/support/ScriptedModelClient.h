#pragma once

#include "core/models/ModelClient.h"

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace velmora::test {

// A model client that answers from a script, in order, and records every
// request it was sent. An answer is a text (with an optional request id) or
// an error to throw. Running out of answers throws std::logic_error.
class ScriptedModelClient final : public ModelClient {
public:
  using Answer = std::variant<GenerateResult, std::exception_ptr>;

  explicit ScriptedModelClient(ModelProvider provider, std::vector<Answer> answers = {})
      : provider_(provider), answers_(answers.begin(), answers.end()) {}

  void answer(std::string text, std::optional<std::string> requestID = std::nullopt) {
    std::lock_guard lock(mutex_);
    answers_.push_back(GenerateResult{std::move(text), std::move(requestID)});
  }
  template <typename E> void fail(E error) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::make_exception_ptr(std::move(error)));
  }
  // Runs inside each generate call, before the answer is given.
  void whileGenerating(std::function<void(const GenerateRequest&)> hook) { hook_ = std::move(hook); }

  std::vector<GenerateRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  ModelProvider provider() const override { return provider_; }
  void checkKey(std::stop_token) const override {}
  std::vector<ModelInfo> listModels(ModelCapability, std::stop_token) const override { return {}; }

  GenerateResult generate(const GenerateRequest& request, std::stop_token) const override {
    if (hook_) hook_(request);
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) throw std::logic_error("the script has no answer left");
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*error);
    return std::get<GenerateResult>(std::move(next));
  }

private:
  ModelProvider provider_;
  std::function<void(const GenerateRequest&)> hook_;
  mutable std::mutex mutex_;
  mutable std::deque<Answer> answers_;
  mutable std::vector<GenerateRequest> requests_;
};

} // namespace velmora::test
