#pragma once

#include "core/settings/Config.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The configuration as the views read it.
class ConfigView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  // As the user wrote it, "~/Velmora" for instance.
  Q_PROPERTY(QString dataDir MEMBER dataDir_ CONSTANT)
  Q_PROPERTY(QUrl archiveFolder MEMBER archiveFolder_ CONSTANT)
  Q_PROPERTY(int intervalMinutes MEMBER intervalMinutes_ CONSTANT)
  // The transcription provider's case name.
  Q_PROPERTY(QString engine MEMBER engine_ CONSTANT)
  Q_PROPERTY(QString transcriptionModel MEMBER transcriptionModel_ CONSTANT)

public:
  ConfigView(const Config& config, QObject* parent);

private:
  QString dataDir_;
  QUrl archiveFolder_;
  int intervalMinutes_;
  QString engine_;
  QString transcriptionModel_;
};

} // namespace velmora
