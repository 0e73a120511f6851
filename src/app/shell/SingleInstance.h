#pragma once

#include "app/shell/LaunchKind.h"

#include <QDBusConnection>
#include <QObject>

namespace velmora {

// One running application per user: the first instance owns the
// application's name on the session bus; a later one started by the user
// asks it to show its main window, and ends.
class SingleInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.velmora.app")

public:
  static constexpr const char* service = "com.velmora.app";
  static constexpr const char* path = "/com/velmora/app";

  enum class Claim {
    // This process is the one instance.
    first,
    // Another instance runs (and was asked to show its window).
    another,
    // Another instance holds the name but did not answer.
    unanswered,
    // No session bus: nothing to coordinate with.
    noBus,
  };

  explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  Claim claim(LaunchKind launch);

public Q_SLOTS:
  // Called over the bus by a later instance.
  Q_SCRIPTABLE void Reopen();

Q_SIGNALS:
  void reopenRequested();

private:
  QDBusConnection bus_;
};

} // namespace velmora
