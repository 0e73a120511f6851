/*
 * Asks the predicate once for each provider and keeps the set of those it accepts.
 */
#include "app/model/ProviderFlags.h"

namespace velmora {

ProviderFlags::ProviderFlags(const std::function<bool(ModelProvider)>& holds, QObject* parent)
    : QObject(parent) {
  for (const auto provider : allModelProviders)
    if (holds(provider)) held_.insert(provider);
}

} // namespace velmora
