/*
 * Gives QML a fixed yes or no for each model provider. The constructor stores the providers that
 * were answered yes, and each property's getter looks its own provider up there through holds().
 */
#pragma once

#include "core/settings/ModelProvider.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <set>

namespace velmora {

// A yes or no for each model provider, read by the provider's case name
// (flags.openai, or flags[provider]).
class ProviderFlags : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(bool elevenlabs READ elevenlabs CONSTANT)
  Q_PROPERTY(bool anthropic READ anthropic CONSTANT)
  Q_PROPERTY(bool openai READ openai CONSTANT)
  Q_PROPERTY(bool openrouter READ openrouter CONSTANT)
  Q_PROPERTY(bool local READ local CONSTANT)

public:
  // Calls `holds` only while constructing, so it may refer to the caller's locals.
  ProviderFlags(const std::function<bool(ModelProvider)>& holds, QObject* parent);

  bool holds(ModelProvider provider) const { return held_.contains(provider); }
  // QML finds a provider by property name, so a new provider needs a getter and a property here.
  bool elevenlabs() const { return holds(ModelProvider::elevenlabs); }
  bool anthropic() const { return holds(ModelProvider::anthropic); }
  bool openai() const { return holds(ModelProvider::openai); }
  bool openrouter() const { return holds(ModelProvider::openrouter); }
  bool local() const { return holds(ModelProvider::local); }

private:
  // A provider that is missing here reads as false.
  std::set<ModelProvider> held_;
};

} // namespace velmora
