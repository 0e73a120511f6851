/*
 * Turns the configuration into one login's parameters, by position, so the values must follow the
 * struct's field order.
 */
#include "core/plaud/LoginParameters.h"

#include "core/settings/Config.h"

namespace velmora {

LoginParameters LoginParameters::fromConfig(const Config& config) {
  return LoginParameters{config.apiBase, config.authURL, config.clientID, Defaults::callbackPort,
                         defaultTimeout};
}

} // namespace velmora
