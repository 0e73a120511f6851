#pragma once

#include "core/status/ProgressText.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// A progress text as the views read it: null where no progress is shown.
class ProgressView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QString headline MEMBER headline_ CONSTANT)
  // Empty when there is none.
  Q_PROPERTY(QString detail MEMBER detail_ CONSTANT)
  // Whether the work is counted; only then is fraction (0 to 1) told.
  Q_PROPERTY(bool counted MEMBER counted_ CONSTANT)
  Q_PROPERTY(double fraction MEMBER fraction_ CONSTANT)

public:
  ProgressView(const ProgressText& text, QObject* parent);

private:
  QString headline_;
  QString detail_;
  bool counted_;
  double fraction_;
};

} // namespace velmora
