#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// Whether the settings pane holds changes that Save would store.
class SettingsDraftState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  // For the application model: saving its draft would change the settings
  // in force. An incomplete draft counts as changed; without settings, or
  // before the draft is filled, nothing does.
  Q_INVOKABLE static bool unsaved(QObject* model);
};

} // namespace velmora
