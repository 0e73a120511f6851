#pragma once

#include "core/speech/SpeechModelStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The status of an on-device speech model's files as the settings pane
// reads it; the state by case name ("ready", "incomplete", "notDownloaded").
class SpeechModelFilesStatus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the speech models model")

  Q_PROPERTY(QString modelID READ modelID NOTIFY changed)
  // This application can download the model.
  Q_PROPERTY(bool known READ known NOTIFY changed)
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(bool folderHoldsFiles READ folderHoldsFiles NOTIFY changed)

public:
  using QObject::QObject;

  void show(const SpeechModelStatus& status);

  QString modelID() const;
  bool known() const { return status_.known; }
  QString state() const;
  bool folderHoldsFiles() const { return status_.folderHoldsFiles; }

Q_SIGNALS:
  void changed();

private:
  SpeechModelStatus status_;
};

} // namespace velmora
