#pragma once

#include "core/status/DiagnosticCheck.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// One check of a diagnostics run, as the pane reads it.
class DiagnosticCheckView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the diagnostics model")

  // The check's case name.
  Q_PROPERTY(QString kind MEMBER kind_ CONSTANT)
  Q_PROPERTY(bool ok MEMBER ok_ CONSTANT)
  Q_PROPERTY(QString message MEMBER message_ CONSTANT)

public:
  DiagnosticCheckView(const DiagnosticCheck& check, QObject* parent);

private:
  QString kind_;
  bool ok_;
  QString message_;
};

} // namespace velmora
