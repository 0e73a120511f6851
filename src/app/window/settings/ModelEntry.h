#pragma once

#include "core/settings/ModelInfo.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// One model of a provider's list as the model picker reads it: its id and
// its own name, empty when it has none.
struct ModelEntry {
  Q_GADGET
  QML_VALUE_TYPE(modelEntry)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)

public:
  QString id;
  QString name;

  static ModelEntry of(const ModelInfo& model);
  // An empty name is none.
  ModelInfo info() const;

  bool operator==(const ModelEntry&) const = default;
};

} // namespace velmora
