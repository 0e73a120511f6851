#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <chrono> before them.
#include "core/status/BalanceInfo.h"

namespace velmora {

// The ElevenLabs balance the snapshot holds, as the views read it.
class BalanceView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(double hours MEMBER hours_ CONSTANT)
  // Whether the plan tells when its credits reset; only then is resetsAt that instant.
  Q_PROPERTY(bool resets MEMBER resets_ CONSTANT)
  Q_PROPERTY(QDateTime resetsAt MEMBER resetsAt_ CONSTANT)
  // Empty when unknown.
  Q_PROPERTY(QString tier MEMBER tier_ CONSTANT)
  // Whether both credit counts are known; only then are they told.
  // Counts go to the views as numbers: JavaScript has no 64-bit integers.
  Q_PROPERTY(bool hasCredits MEMBER hasCredits_ CONSTANT)
  Q_PROPERTY(double creditsUsed MEMBER creditsUsed_ CONSTANT)
  Q_PROPERTY(double creditsLimit MEMBER creditsLimit_ CONSTANT)

public:
  BalanceView(const BalanceInfo& balance, QObject* parent);

private:
  double hours_;
  bool resets_;
  QDateTime resetsAt_;
  QString tier_;
  bool hasCredits_;
  double creditsUsed_;
  double creditsLimit_;
};

} // namespace velmora
