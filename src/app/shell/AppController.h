#pragma once

#include "app/model/CoreSession.h"
#include "app/window/MainWindowModel.h"
#include "app/window/UpdatesModel.h"
#include "core/jobs/JobReport.h"
#include "core/notifications/NotificationResponse.h"

#include <QObject>

namespace velmora {

class StatusModel;

// What the application does of itself, over the session: the launch order
// (the recorder's recovery, the update status, the first refresh, the
// account's name and the balance), the scheduler's syncs and update
// checks, the user's answers to notifications, and the follow-up of the
// recorder's finished sessions.
//
// Everything here lives on the main thread.
class AppController : public QObject {
  Q_OBJECT

public:
  // The launch begins once the main thread is free.
  AppController(CoreSession& session, StatusModel& status, MainWindowModel& window, UpdatesModel& updates,
                QObject* parent = nullptr);
  ~AppController() override;

Q_SIGNALS:
  // The launch is done.
  void started();

private:
  void installCallbacks();
  void readLastSeenArchive();
  void start();
  void startAfterRecovery();
  void startWithStatus();

  void scheduledSync();
  void scheduledUpdateCheck();
  void handle(const NotificationResponse& response);

  CoreSession& session_;
  StatusModel& status_;
  MainWindowModel& window_;
  UpdatesModel& updates_;
};

} // namespace velmora
