#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <chrono> before them.
#include "core/status/LiveBalance.h"

namespace velmora {

// The balance as last read from ElevenLabs itself.
class LiveBalanceView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(double hours MEMBER hours_ CONSTANT)
  Q_PROPERTY(double remainingCredits MEMBER remainingCredits_ CONSTANT)
  Q_PROPERTY(double creditsPerMinute MEMBER creditsPerMinute_ CONSTANT)
  Q_PROPERTY(QDateTime checkedAt MEMBER checkedAt_ CONSTANT)

public:
  LiveBalanceView(const LiveBalance& live, QObject* parent);

private:
  double hours_;
  double remainingCredits_;
  double creditsPerMinute_;
  QDateTime checkedAt_;
};

} // namespace velmora
