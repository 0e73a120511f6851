/*
 * Joins the application to its desktop services: schedulers for syncs and update checks,
 * notifications, the login item and the player. Fires and notification responses come in through
 * private handlers, which record what happened and then call the callbacks set from outside. The
 * recorded state changes through setters that signal only real changes. Answers about
 * notifications arrive in callbacks, which hold a QPointer and do nothing once this object is
 * gone.
 */
#include "app/services/AppServices.h"

#include "core/foundation/Log.h"
#include "core/foundation/SchedulerRestart.h"
#include "core/notifications/NotificationAction.h"
#include "core/settings/EnvironmentKey.h"
#include "core/settings/Settings.h"
#include "core/update/UpdatePlanner.h"

#include <QPointer>

namespace velmora {

namespace {
// In seconds, like the override from the environment that can take its place.
constexpr double testInterval = 60;

// An action button gives its own name; a response that is neither an action nor an opening counts
// as "dismissed".
std::string actionText(const NotificationResponse& response) {
  if (auto* action = std::get_if<NotificationResponse::Action>(&response.value()))
    return std::string(rawValue(action->action));
  if (std::holds_alternative<NotificationResponse::Opened>(response.value())) return "opened";
  return "dismissed";
}
} // namespace

AppServices::AppServices(const std::optional<Config>& config, Environment environment, Platform platform,
                         QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      loginItem_(LoginItem::forUser(environment_, std::move(platform.executable))),
      sleepMonitor_(new SleepMonitor(QDBusConnection::systemBus(), this)),
      notifications_(new Notifications(QDBusConnection::sessionBus(), this)),
      player_(new Player(std::move(platform.durationProbe), this)),
      loginItemStatus_(loginItem_.currentStatus()) {
  loginItem_.renewEarlierEntry();
  notifications_->activate();
  notifications_->setOnResponse([self = QPointer<AppServices>(this)](const std::string& identifier,
                                                                     const NotificationResponse& response) {
    if (self) self->responded(identifier, response);
  });

  // Made even when the environment turns scheduling off, because a scheduler test or a changed
  // interval can start it later.
  syncScheduler_ = std::make_unique<Scheduler>(
      std::string(syncSchedulerIdentifier), [this](Scheduler::Trigger trigger) { scheduledRun(trigger); },
      sleepMonitor_);
  if (Scheduler::enabledByEnvironment(environment_))
    startScheduler(config ? config->intervalMinutes() : Settings().intervalMinutes);

  // From here on only the update scheduler is set up; code for other services must go above this
  // return.
  if (!UpdatePlanner::enabledByEnvironment(environment_)) return;
  updateScheduler_ = std::make_unique<Scheduler>(
      std::string(updateSchedulerIdentifier), [this](Scheduler::Trigger trigger) { updateCheck(trigger); },
      sleepMonitor_);
  updateScheduler_->start(Scheduler::Configuration::make(Scheduler::updateInterval(), true, true));
}

AppServices::~AppServices() = default;

void AppServices::setOnScheduledRun(std::function<void(Scheduler::Trigger)> callback) {
  onScheduledRun_ = std::move(callback);
}

void AppServices::setOnUpdateCheck(std::function<void(Scheduler::Trigger)> callback) {
  onUpdateCheck_ = std::move(callback);
}

void AppServices::setOnNotificationResponse(std::function<void(const NotificationResponse&)> callback) {
  onNotificationResponse_ = std::move(callback);
}

void AppServices::startScheduler(std::int64_t intervalMinutes) {
  const auto configuration = Scheduler::Configuration::from(intervalMinutes, environment_);
  syncScheduler_->start(configuration);
  auto facts = scheduler_;
  // The interval is taken from the configuration and not from the minutes, since the environment
  // also has a say in it.
  facts.interval = configuration.interval;
  facts.isTest = false;
  setScheduler(facts);
}

void AppServices::intervalChanged(std::int64_t minutes) {
  const auto interval = SchedulerRestart::newInterval(scheduler_.interval, scheduler_.isTest, minutes,
                                                      Scheduler::testIntervalSeconds(environment_));
  // No new interval means the running timer is left alone and its next fire is not put off.
  if (interval) restartScheduler(*interval, false);
}

void AppServices::startSchedulerTest() {
  const auto override = Scheduler::testIntervalSeconds(environment_);
  // Only a positive override counts: 5 gives a test every 5 seconds, while 0 or no override gives
  // 60.
  restartScheduler(override && *override > 0 ? double(*override) : testInterval, true);
}

// A restart never fires at once: the next fire is one interval away, or the next wake.
void AppServices::restartScheduler(double interval, bool isTest) {
  const auto configuration = Scheduler::Configuration::make(interval, false, true);
  syncScheduler_->start(configuration);
  auto facts = scheduler_;
  // A test counts its fires from zero; any other restart keeps the count.
  if (isTest) facts.fires = 0;
  facts.interval = configuration.interval;
  facts.isTest = isTest;
  setScheduler(facts);
}

void AppServices::stopScheduler() {
  syncScheduler_->stop();
  auto facts = scheduler_;
  // An absent interval marks the scheduler as stopped. The count and the last fire stay readable.
  facts.interval.reset();
  setScheduler(facts);
}

void AppServices::scheduledRun(Scheduler::Trigger trigger) {
  auto facts = scheduler_;
  ++facts.fires;
  facts.lastFire = QDateTime::currentDateTime();
  facts.lastTrigger = trigger;
  // Recorded before the callback, so that code called from it already sees this fire.
  setScheduler(facts);
  Log::app().info("scheduled run: {}", pub(Scheduler::rawValue(trigger)));
  onScheduledRun_(trigger);
}

void AppServices::updateCheck(Scheduler::Trigger trigger) {
  Log::app().info("update check: {}", pub(Scheduler::rawValue(trigger)));
  onUpdateCheck_(trigger);
}

void AppServices::responded(const std::string& identifier, const NotificationResponse& response) {
  // Recorded for the test notification too, whose response then stops at the next line and never
  // reaches the callback.
  setLastAction(actionText(response));
  if (identifier == testNotificationIdentifier) return;
  onNotificationResponse_(response);
}

void AppServices::requestNotificationsIfUndetermined() {
  // When the environment sets its own home, the user is asked only in developer mode.
  if (environment_.contains(EnvironmentKey::home) && !developerModeByEnvironment()) return;
  notifications_->permission([self = QPointer<AppServices>(this)](NotificationPermission permission) {
    // Only an open question is put to the user. A permission already decided is not stored here;
    // refreshNotificationPermission does that.
    if (!self || permission != NotificationPermission::notDetermined) return;
    self->notifications_->requestAuthorization([self](NotificationPermission answer) {
      if (self) self->setNotificationPermission(answer);
    });
  });
}

void AppServices::refreshNotificationPermission(std::function<void()> then) {
  notifications_->permission(
      [self = QPointer<AppServices>(this), then = std::move(then)](NotificationPermission permission) {
        if (!self) return;
        self->setNotificationPermission(permission);
        // Runs after the permission is stored, so it can read the new value. It may be empty, and
        // it is not called when this object has gone.
        if (then) then();
      });
}

// Reads only the status again; the error of the last change stays.
void AppServices::refreshLoginItemStatus() { setLoginItem(loginItem_.currentStatus(), loginItemError_); }

void AppServices::registerLoginItem() { changeLoginItem(&LoginItem::registerItem); }

void AppServices::unregisterLoginItem() { changeLoginItem(&LoginItem::unregisterItem); }

// Registering and unregistering share this path. Success clears the earlier error; after an Error
// the status is read again, not assumed, and goes out together with the description.
void AppServices::changeLoginItem(LoginItem::Status (LoginItem::*change)() const) {
  try {
    setLoginItem((loginItem_.*change)(), std::nullopt);
  } catch (const Error& error) {
    setLoginItem(loginItem_.currentStatus(), error.description());
  }
}

void AppServices::sendTestNotification() {
  notifications_->requestAuthorization([self = QPointer<AppServices>(this)](NotificationPermission answer) {
    if (!self) return;
    self->setNotificationPermission(answer);
    // Delivered whatever the answer was. The fixed identifier is how responded() recognises the
    // test.
    self->notifications_->deliver(std::string(testNotificationIdentifier), NotificationCategory::failed,
                                  "velmora test", "A test notification. Press Retry or Later.");
  });
}

bool AppServices::developerModeByEnvironment() const {
  const auto found = environment_.find("VELMORA_DEBUG");
  // Only the exact value "1" turns it on; "true" does not.
  return found != environment_.end() && found->second == "1";
}

void AppServices::setScheduler(SchedulerFacts facts) {
  // Callers change a copy of the facts and hand it over here, so several changed fields lead to
  // one signal and an unchanged copy to none.
  if (facts == scheduler_) return;
  scheduler_ = std::move(facts);
  Q_EMIT schedulerChanged();
}

void AppServices::setLastAction(std::optional<std::string> value) {
  // Two equal responses in a row, such as "dismissed" twice, signal only once.
  if (value == lastAction_) return;
  lastAction_ = std::move(value);
  Q_EMIT lastActionChanged();
}

void AppServices::setNotificationPermission(NotificationPermission value) {
  if (value == notificationPermission_) return;
  notificationPermission_ = value;
  Q_EMIT notificationPermissionChanged();
}

void AppServices::setLoginItem(LoginItem::Status status, std::optional<std::string> error) {
  // Status and error share one signal, so a new error is announced even when the status stays the
  // same. Both are stored before it goes out.
  if (status == loginItemStatus_ && error == loginItemError_) return;
  loginItemStatus_ = status;
  loginItemError_ = std::move(error);
  Q_EMIT loginItemChanged();
}

} // namespace velmora
