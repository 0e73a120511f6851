/*
 * Answers questions about a failed step from its model error, or with fixed values when there is
 * none. The two factories decide which case applies, so an absent model_ means a local file error.
 */
#include "core/refine/RefineError.h"

namespace velmora {

RefineError::RefineError(std::optional<ModelError> model, std::string text, std::string description)
    : Error(std::move(description)), model_(std::move(model)), text_(std::move(text)) {}

RefineError RefineError::model(ModelError error) {
  // Copied out first, because the next line moves `error` away.
  auto description = error.description();
  return RefineError(std::move(error), {}, std::move(description));
}

RefineError RefineError::io(std::string text) {
  auto description = "local file error: " + text;
  return RefineError(std::nullopt, std::move(text), std::move(description));
}

ErrorClass RefineError::errorClass() const { return model_ ? model_->errorClass() : ErrorClass::transient; }

std::string RefineError::code() const { return model_ ? model_->code() : "io_error"; }

std::optional<int> RefineError::status() const { return model_ ? model_->status() : std::nullopt; }

std::optional<std::string> RefineError::requestID() const {
  return model_ ? model_->requestID() : std::nullopt;
}

bool RefineError::isTransportFailure() const { return model_ && model_->isTransportFailure(); }

bool RefineError::operator==(const RefineError& other) const {
  // The description is left out because both factories derive it entirely from these two fields.
  return model_ == other.model_ && text_ == other.text_;
}

} // namespace velmora
