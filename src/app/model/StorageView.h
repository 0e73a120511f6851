#pragma once

#include "core/status/StorageStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The storage status as the views read it.
class StorageView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QString placeLine MEMBER placeLine_ CONSTANT)
  // The access key's presence by case name.
  Q_PROPERTY(QString key MEMBER key_ CONSTANT)
  // The sentence for a refused key; empty while the key is not refused.
  Q_PROPERTY(QString keyRejection MEMBER keyRejection_ CONSTANT)
  // Whether a copy ever succeeded; only then is lastSuccessAt its instant.
  Q_PROPERTY(bool copied MEMBER copied_ CONSTANT)
  Q_PROPERTY(QDateTime lastSuccessAt MEMBER lastSuccessAt_ CONSTANT)
  Q_PROPERTY(QString countsLine MEMBER countsLine_ CONSTANT)
  // Each empty when there is nothing to say.
  Q_PROPERTY(QString waitingSizeLine MEMBER waitingSizeLine_ CONSTANT)
  Q_PROPERTY(QString inboxLine MEMBER inboxLine_ CONSTANT)

public:
  StorageView(const StorageStatus& storage, QObject* parent);

private:
  QString placeLine_;
  QString key_;
  QString keyRejection_;
  bool copied_;
  QDateTime lastSuccessAt_;
  QString countsLine_;
  QString waitingSizeLine_;
  QString inboxLine_;
};

} // namespace velmora
