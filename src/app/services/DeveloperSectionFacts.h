#pragma once

#include "app/services/AppServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// What the developer section shows of the application services, as texts
// that follow the services' facts, and the section's buttons as calls on
// them. It keeps nothing of its own.
class DeveloperSectionFacts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString notifications READ notifications NOTIFY changed)
  Q_PROPERTY(QString lastAction READ lastAction NOTIFY changed)
  Q_PROPERTY(QString loginItem READ loginItem NOTIFY changed)
  // Empty after a success.
  Q_PROPERTY(QString loginItemError READ loginItemError NOTIFY changed)
  Q_PROPERTY(QString schedulerLine READ schedulerLine NOTIFY changed)
  // A sync scheduler runs, so the button stops it.
  Q_PROPERTY(bool schedulerRunning READ schedulerRunning NOTIFY changed)

public:
  explicit DeveloperSectionFacts(QObject* parent = nullptr) : QObject(parent) {}

  AppServices* services() const { return services_; }
  void setServices(AppServices* services);

  QString notifications() const;
  QString lastAction() const;
  QString loginItem() const;
  QString loginItemError() const;
  QString schedulerLine() const;
  bool schedulerRunning() const;

  // The system's current answers rather than the last recorded ones.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void sendTestNotification();
  Q_INVOKABLE void registerLoginItem();
  Q_INVOKABLE void unregisterLoginItem();
  // Stops a running scheduler, else starts the one-minute test.
  Q_INVOKABLE void toggleScheduler();

Q_SIGNALS:
  void servicesChanged();
  void changed();

private:
  QPointer<AppServices> services_;
};

} // namespace velmora
