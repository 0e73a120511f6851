/*
 * Builds the errors that a model picker shows when a provider's models cannot be listed. Each
 * factory fixes the kind and the sentence, then fills in either the provider or the underlying
 * model error.
 */
#include "core/jobs/ModelListError.h"

#include "core/jobs/JobProblem.h"

namespace velmora {

ModelListError ModelListError::noKey(ModelProvider provider) {
  ModelListError error(Kind::noKey, "No " + std::string(sentenceName(provider)) + " API key is stored");
  error.provider_ = provider;
  return error;
}

ModelListError ModelListError::keyUnreadable(ModelProvider provider) {
  ModelListError error(Kind::keyUnreadable,
                       "The " + std::string(sentenceName(provider)) + " key file cannot be read");
  error.provider_ = provider;
  return error;
}

ModelListError ModelListError::provider(ModelError cause) {
  ModelListError error(Kind::provider, cause.description());
  // Moved only after the constructor above has taken its description from the cause.
  error.error_ = std::move(cause);
  return error;
}

ModelListError ModelListError::cancelled() { return ModelListError(Kind::cancelled, "Cancelled"); }

std::string ModelListError::pickerText() const {
  // Testing error_ first guards the dereferences after it, as only provider() fills it; errors of
  // the other kinds get the general text.
  const bool serverNotRunning = error_ && error_->provider() == ModelProvider::local &&
                                error_->kind() == ModelError::Kind::network &&
                                error_->transportKind() == TransportError::Kind::cannotConnect;
  return serverNotRunning ? "The server is not running" : "Could not load the models";
}

} // namespace velmora
