#pragma once

#include "core/speech/SpeechModelDownload.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// A running download of the on-device speech model as the settings pane's
// progress bar reads it.
class SpeechDownloadProgress : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the speech models model")

  // From 0 to 1; 0 while the total is not known.
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)

public:
  using QObject::QObject;

  void show(const SpeechModelDownload& download);

  double fraction() const { return download_.fraction(); }

Q_SIGNALS:
  void changed();

private:
  SpeechModelDownload download_;
};

} // namespace velmora
