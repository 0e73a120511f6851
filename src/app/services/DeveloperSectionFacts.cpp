/*
 * Passes the services' facts to the view as texts, and the view's buttons back as calls. Each text
 * is made afresh from the services when read, and the one changed signal covers them all. Without
 * services the texts are empty or name an absent value, and the calls do nothing.
 */
#include "app/services/DeveloperSectionFacts.h"

#include "app/services/DeveloperSection.h"

namespace velmora {

void DeveloperSectionFacts::setServices(AppServices* services) {
  if (services == services_) return;
  // Ends the old services' connections to this object, so their changes no longer reach the view.
  // The pointer is null if they were destroyed meanwhile.
  if (services_) services_->disconnect(this);
  services_ = services;
  if (services_) {
    // A fact with a signal of its own has to be listed here, or its text goes stale in the view.
    for (auto signal : {&AppServices::lastActionChanged, &AppServices::notificationPermissionChanged,
                        &AppServices::loginItemChanged, &AppServices::schedulerChanged})
      connect(services_, signal, this, &DeveloperSectionFacts::changed);
  }
  Q_EMIT servicesChanged();
  Q_EMIT changed();
}

QString DeveloperSectionFacts::notifications() const {
  return DeveloperSection::permissionText(services_ ? services_->notificationPermission() : std::nullopt);
}

QString DeveloperSectionFacts::lastAction() const {
  return DeveloperSection::lastActionText(services_ ? services_->lastAction() : std::nullopt);
}

QString DeveloperSectionFacts::loginItem() const {
  return services_ ? DeveloperSection::loginItemText(services_->loginItemStatus()) : QString();
}

QString DeveloperSectionFacts::loginItemError() const {
  if (!services_ || !services_->loginItemError()) return {};
  return QString::fromStdString(*services_->loginItemError());
}

QString DeveloperSectionFacts::schedulerLine() const {
  return services_ ? DeveloperSection::schedulerLine(services_->schedulerFacts()) : QString();
}

bool DeveloperSectionFacts::schedulerRunning() const {
  return services_ && services_->schedulerFacts().interval.has_value();
}

void DeveloperSectionFacts::refresh() {
  if (!services_) return;
  // Nothing is returned here: new answers reach the view through the services' change signals.
  services_->refreshNotificationPermission();
  services_->refreshLoginItemStatus();
}

void DeveloperSectionFacts::sendTestNotification() {
  if (services_) services_->sendTestNotification();
}

void DeveloperSectionFacts::registerLoginItem() {
  if (services_) services_->registerLoginItem();
}

void DeveloperSectionFacts::unregisterLoginItem() {
  if (services_) services_->unregisterLoginItem();
}

void DeveloperSectionFacts::toggleScheduler() {
  if (!services_) return;
  // Any running sync timer has an interval, so this stops the regular one as well as a test.
  if (schedulerRunning())
    services_->stopScheduler();
  else
    services_->startSchedulerTest();
}

} // namespace velmora
