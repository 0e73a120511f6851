#pragma once

#include "app/model/ProgressView.h"
#include "core/status/MenuSummary.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The summary at the top of the tray panel, as the panel reads it.
class MenuSummaryView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the panel")

  // "reading", "busy", "attention", "noSync" or "upToDate".
  Q_PROPERTY(QString state MEMBER state_ CONSTANT)
  Q_PROPERTY(QString headline MEMBER headline_ CONSTANT)
  // Empty when there is none.
  Q_PROPERTY(QString detail MEMBER detail_ CONSTANT)
  // Null while no progress is shown.
  Q_PROPERTY(velmora::ProgressView* progress MEMBER progress_ CONSTANT)

public:
  MenuSummaryView(const MenuSummary& summary, QObject* parent);

private:
  QString state_;
  QString headline_;
  QString detail_;
  ProgressView* progress_;
};

} // namespace velmora
