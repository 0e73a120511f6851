/*
 * Asks textOf once for each provider and files the answer under the provider's number.
 */
#include "app/model/ProviderTexts.h"

namespace velmora {

ProviderTexts::ProviderTexts(const std::function<QString(ModelProvider)>& textOf, QObject* parent)
    : QObject(parent) {
  for (const auto provider : allModelProviders) texts_[static_cast<std::size_t>(provider)] = textOf(provider);
}

} // namespace velmora
