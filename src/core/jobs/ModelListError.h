#pragma once

#include "core/foundation/Error.h"
#include "core/models/ModelError.h"
#include "core/settings/ModelProvider.h"

#include <optional>
#include <string>

namespace velmora {

// Why the models of a provider could not be listed for a model picker. The
// description is the sentence the user reads.
class ModelListError : public Error {
public:
  enum class Kind { noKey, keyUnreadable, provider, cancelled };

  static ModelListError noKey(ModelProvider provider);
  static ModelListError keyUnreadable(ModelProvider provider);
  // The provider's client failed; its own description is the sentence.
  static ModelListError provider(ModelError error);
  static ModelListError cancelled();

  Kind kind() const { return kind_; }
  // The provider of noKey and keyUnreadable.
  std::optional<ModelProvider> modelProvider() const { return provider_; }
  // The failure of `provider`.
  const std::optional<ModelError>& modelError() const { return error_; }

  // What the picker shows in place of a list: whether the local server
  // refused the connection, or that the list could not be had.
  std::string pickerText() const;

  bool operator==(const ModelListError& other) const {
    return kind_ == other.kind_ && provider_ == other.provider_ && error_ == other.error_;
  }

private:
  ModelListError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

  Kind kind_;
  std::optional<ModelProvider> provider_;
  std::optional<ModelError> error_;
};

} // namespace velmora
