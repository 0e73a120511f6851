#pragma once

#include "app/window/settings/ModelEntry.h"
#include "app/window/settings/ModelListKey.h"
#include "app/window/settings/ModelListState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// One cached model list as the model picker reads it: whose list it is
// (provider and capability by case name), where it stands (the state's case
// name), the models once loaded and the text of a failed load.
struct ModelListValue {
  Q_GADGET
  QML_VALUE_TYPE(modelList)
  Q_PROPERTY(QString provider MEMBER provider)
  Q_PROPERTY(QString capability MEMBER capability)
  Q_PROPERTY(QString state MEMBER state)
  Q_PROPERTY(QList<velmora::ModelEntry> models MEMBER models)
  Q_PROPERTY(QString failure MEMBER failure)

public:
  QString provider;
  QString capability;
  QString state;
  QList<ModelEntry> models;
  QString failure;

  static ModelListValue of(const ModelListKey& key, const ModelListState& list);

  bool operator==(const ModelListValue&) const = default;
};

} // namespace velmora
