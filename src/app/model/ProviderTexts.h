/*
 * Gives QML a fixed text for each model provider. The constructor fills one array slot per
 * provider, and each property's getter reads its own slot through of().
 */
#pragma once

#include "core/settings/ModelProvider.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>

namespace velmora {

// A text for each model provider, read by the provider's case name
// (texts.openai, or texts[provider]).
class ProviderTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QString elevenlabs READ elevenlabs CONSTANT)
  Q_PROPERTY(QString anthropic READ anthropic CONSTANT)
  Q_PROPERTY(QString openai READ openai CONSTANT)
  Q_PROPERTY(QString openrouter READ openrouter CONSTANT)
  Q_PROPERTY(QString local READ local CONSTANT)

public:
  // Calls `textOf` only while constructing, so it may refer to the caller's locals.
  ProviderTexts(const std::function<QString(ModelProvider)>& textOf, QObject* parent);

  // The index is not checked: `provider` must be one of the listed cases.
  QString of(ModelProvider provider) const { return texts_[static_cast<std::size_t>(provider)]; }
  QString elevenlabs() const { return of(ModelProvider::elevenlabs); }
  QString anthropic() const { return of(ModelProvider::anthropic); }
  QString openai() const { return of(ModelProvider::openai); }
  QString openrouter() const { return of(ModelProvider::openrouter); }
  QString local() const { return of(ModelProvider::local); }

private:
  // Indexed by the case's number, so the cases must count up from 0 without gaps, each below the
  // size of allModelProviders.
  std::array<QString, allModelProviders.size()> texts_;
};

} // namespace velmora
