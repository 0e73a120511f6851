#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <chrono> before them.
#include "core/update/UpdateStatus.h"

namespace velmora {

// The update status as the views read it.
class UpdateStatusView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the updates model")

  Q_PROPERTY(bool checking MEMBER checking_ CONSTANT)
  Q_PROPERTY(bool environmentAllows MEMBER environmentAllows_ CONSTANT)
  // The version that can be downloaded; empty when there is none.
  Q_PROPERTY(QString downloadable MEMBER downloadable_ CONSTANT)
  // The tray panel's line for a new version; empty when there is none.
  Q_PROPERTY(QString menuTitle MEMBER menuTitle_ CONSTANT)

public:
  UpdateStatusView(const UpdateStatus& status, QObject* parent);

private:
  bool checking_;
  bool environmentAllows_;
  QString downloadable_;
  QString menuTitle_;
};

} // namespace velmora
