#pragma once

#include "core/status/ArchiveCounts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The archive's counts as the views read them.
class ArchiveView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(int recordings MEMBER recordings_ CONSTANT)
  Q_PROPERTY(int transcripts MEMBER transcripts_ CONSTANT)
  Q_PROPERTY(int waiting MEMBER waiting_ CONSTANT)
  // The videos' size; empty without videos.
  Q_PROPERTY(QString videoText MEMBER videoText_ CONSTANT)

public:
  ArchiveView(const ArchiveCounts& archive, QObject* parent);

private:
  int recordings_;
  int transcripts_;
  int waiting_;
  QString videoText_;
};

} // namespace velmora
