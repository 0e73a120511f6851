#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <chrono> before them.
#include "core/status/SessionState.h"

namespace velmora {

// The Plaud session as the views read it.
class SessionView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  // "valid", "accessExpired", "expired", "notConnected" or "unreadable".
  Q_PROPERTY(QString kind MEMBER kind_ CONSTANT)
  // Whether the session tells when it can no longer be renewed; only then
  // is refreshExpiresAt that instant.
  Q_PROPERTY(bool hasRefreshExpiry MEMBER hasRefreshExpiry_ CONSTANT)
  Q_PROPERTY(QDateTime refreshExpiresAt MEMBER refreshExpiresAt_ CONSTANT)

public:
  SessionView(const SessionState& session, QObject* parent);

private:
  QString kind_;
  bool hasRefreshExpiry_;
  QDateTime refreshExpiresAt_;
};

} // namespace velmora
