#pragma once

#include "app/services/LoginItem.h"
#include "app/services/NotificationPermission.h"
#include "app/services/Notifications.h"
#include "app/services/Player.h"
#include "app/services/Scheduler.h"
#include "app/services/SleepMonitor.h"
#include "core/notifications/NotificationResponse.h"
#include "core/settings/Config.h"
#include "core/settings/Environment.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The application's links to the desktop: the sync and update schedulers,
// the notifications, start at login and the player, with the facts about
// them that the views show. Everything runs on the main thread.
class AppServices : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  // For the views of the main window.
  Q_PROPERTY(bool developerModeByEnvironment READ developerModeByEnvironment CONSTANT)
  Q_PROPERTY(bool loginItemOn READ loginItemOn NOTIFY loginItemChanged)

public:
  // What the services need of the running program.
  struct Platform {
    // The exact length of an audio or video file, for the player.
    Player::DurationProbe durationProbe;
    // The program that start at login runs.
    std::filesystem::path executable;
  };

  // The sync scheduler as the views see it.
  struct SchedulerFacts {
    // Since launch, or since the last scheduler test started.
    std::int64_t fires = 0;
    std::optional<QDateTime> lastFire;
    std::optional<Scheduler::Trigger> lastTrigger;
    // The interval of the running sync timer; none while it does not run.
    std::optional<double> interval;
    // The timer runs with the developer's test interval.
    bool isTest = false;

    bool operator==(const SchedulerFacts&) const = default;
  };

  static constexpr std::string_view syncSchedulerIdentifier = "com.velmora.app.sync";
  static constexpr std::string_view updateSchedulerIdentifier = "com.velmora.app.update";
  static constexpr std::string_view testNotificationIdentifier = "com.velmora.app.notification.test";

  // `config` is none when the settings cannot be read. Starts the sync
  // scheduler and the update scheduler as the environment allows; their
  // first fires come once the main thread is free, so the owner installs the
  // callbacks right after this returns.
  AppServices(const std::optional<Config>& config, Environment environment, Platform platform,
              QObject* parent = nullptr);
  ~AppServices() override;

  // Called on each fire of the sync scheduler.
  void setOnScheduledRun(std::function<void(Scheduler::Trigger)> callback);
  // Called on each fire of the update scheduler.
  void setOnUpdateCheck(std::function<void(Scheduler::Trigger)> callback);
  // Called for each answer to one of our notifications (not the test one).
  void setOnNotificationResponse(std::function<void(const NotificationResponse&)> callback);

  // Restarts a sync timer that runs on the setting when the interval changed;
  // no fire at once.
  void intervalChanged(std::int64_t minutes);
  // The developer's test: VELMORA_TEST_INTERVAL_SECONDS above 0, else 60 s.
  void startSchedulerTest();
  void stopScheduler();

  // Asks for notification permission when nobody has answered yet; a run on
  // a folder of its own (VELMORA_HOME) asks only in developer mode.
  void requestNotificationsIfUndetermined();
  // Reads the permission again; `then` runs on the main thread once it is read.
  void refreshNotificationPermission(std::function<void()> then = nullptr);
  void refreshLoginItemStatus();
  void registerLoginItem();
  void unregisterLoginItem();
  // Delivers a notification of the category `failed` whose answers are only
  // recorded in lastAction: its Retry must not start a real retry.
  void sendTestNotification();

  // VELMORA_DEBUG is exactly "1".
  bool developerModeByEnvironment() const;

  const Environment& environment() const { return environment_; }
  Notifications& notifications() { return *notifications_; }
  SleepMonitor& sleepMonitor() { return *sleepMonitor_; }
  Scheduler& scheduler() { return *syncScheduler_; }
  // Null when the environment forbids update checks.
  Scheduler* updateScheduler() { return updateScheduler_.get(); }
  Player& player() { return *player_; }
  const LoginItem& loginItem() const { return loginItem_; }

  // The facts the views show; each change is signalled.
  const std::optional<std::string>& lastAction() const { return lastAction_; }
  const std::optional<NotificationPermission>& notificationPermission() const {
    return notificationPermission_;
  }
  LoginItem::Status loginItemStatus() const { return loginItemStatus_; }
  // The switch of the settings pane: on while the item is enabled or waits for approval.
  bool loginItemOn() const {
    return loginItemStatus_ == LoginItem::Status::enabled ||
           loginItemStatus_ == LoginItem::Status::requiresApproval;
  }
  const std::optional<std::string>& loginItemError() const { return loginItemError_; }
  const SchedulerFacts& schedulerFacts() const { return scheduler_; }

Q_SIGNALS:
  void lastActionChanged();
  void notificationPermissionChanged();
  void loginItemChanged();
  void schedulerChanged();

private:
  void startScheduler(std::int64_t intervalMinutes);
  void restartScheduler(double interval, bool isTest);
  void scheduledRun(Scheduler::Trigger trigger);
  void updateCheck(Scheduler::Trigger trigger);
  void responded(const std::string& identifier, const NotificationResponse& response);
  void changeLoginItem(LoginItem::Status (LoginItem::*change)() const);

  void setLastAction(std::optional<std::string> value);
  void setNotificationPermission(NotificationPermission value);
  void setLoginItem(LoginItem::Status status, std::optional<std::string> error);
  void setScheduler(SchedulerFacts facts);

  Environment environment_;
  LoginItem loginItem_;
  SleepMonitor* sleepMonitor_;
  Notifications* notifications_;
  Player* player_;
  std::unique_ptr<Scheduler> syncScheduler_;
  std::unique_ptr<Scheduler> updateScheduler_;

  std::function<void(Scheduler::Trigger)> onScheduledRun_ = [](Scheduler::Trigger) {};
  std::function<void(Scheduler::Trigger)> onUpdateCheck_ = [](Scheduler::Trigger) {};
  std::function<void(const NotificationResponse&)> onNotificationResponse_ = [](const NotificationResponse&) {
  };

  std::optional<std::string> lastAction_;
  std::optional<NotificationPermission> notificationPermission_;
  LoginItem::Status loginItemStatus_;
  std::optional<std::string> loginItemError_;
  SchedulerFacts scheduler_;
};

} // namespace velmora
