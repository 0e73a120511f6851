#pragma once

#include "core/speech/SpeechModelStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The speech model of the engine on this computer, as the overview reads it.
class SpeechModelView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QString modelID MEMBER modelID_ CONSTANT)
  Q_PROPERTY(bool canDownload MEMBER canDownload_ CONSTANT)
  // The state of its files, as a sentence.
  Q_PROPERTY(QString text MEMBER text_ CONSTANT)

public:
  SpeechModelView(const SpeechModelStatus& status, QObject* parent);

private:
  QString modelID_;
  bool canDownload_;
  QString text_;
};

} // namespace velmora
