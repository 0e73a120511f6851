#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <chrono> before them.
#include "core/record/RecordingText.h"

namespace velmora {

// The texts of the running recording, as the panel's recording bar reads them.
class RecorderTextView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the recorder view")

  Q_PROPERTY(QString time MEMBER time_ CONSTANT)
  Q_PROPERTY(bool paused MEMBER paused_ CONSTANT)
  // Empty for an audio-only recording.
  Q_PROPERTY(QString video MEMBER video_ CONSTANT)
  Q_PROPERTY(bool saving MEMBER saving_ CONSTANT)

public:
  RecorderTextView(const RecordingText& text, QObject* parent);

private:
  QString time_;
  bool paused_;
  QString video_;
  bool saving_;
};

} // namespace velmora
