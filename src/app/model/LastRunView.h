/*
 * Holds one run's end, outcome, success and notes as constant properties for QML. The constructor
 * fills them and no signal tells of a later change, so a newer run needs a new object.
 */
#pragma once

#include "core/status/LastRunInfo.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The last sync as the views read it.
class LastRunView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QDateTime finishedAt MEMBER finishedAt_ CONSTANT)
  Q_PROPERTY(QString outcomeText MEMBER outcomeText_ CONSTANT)
  Q_PROPERTY(bool succeeded MEMBER succeeded_ CONSTANT)
  Q_PROPERTY(QStringList notes MEMBER notes_ CONSTANT)

public:
  LastRunView(const LastRunInfo& run, QObject* parent);

private:
  QDateTime finishedAt_;
  QString outcomeText_;
  bool succeeded_;
  QStringList notes_;
};

} // namespace velmora
