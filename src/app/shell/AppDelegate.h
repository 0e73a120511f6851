#pragma once

#include "app/shell/AppComposition.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velmora {

// The top of the running application: owns the application, stops a running
// recording before the machine sleeps, shows the main window when the
// application is started again, and decides how it quits. Every way to quit
// (the tray's Quit, SIGTERM and SIGINT, the machine shutting down) goes
// through requestQuit(). Everything here runs on the main thread.
class AppDelegate : public QObject {
  Q_OBJECT

public:
  enum class QuitAnswer { now, later };

  // How long the wind-down waits for the running job and the import once a
  // recording, if any, is saved.
  static constexpr std::chrono::milliseconds defaultWindDownLimit{5000};

  // `terminate` ends the application; it is called exactly once, at the
  // answer now or at the wind-down's end.
  AppDelegate(AppComposition::Dependencies dependencies, std::function<void()> terminate,
              std::chrono::milliseconds windDownLimit = defaultWindDownLimit, QObject* parent = nullptr);
  // Waits for the wind-down's wait on the coordinator, which is bounded.
  ~AppDelegate() override;

  AppComposition& app() { return app_; }

  // Starts the sleep and shutdown watch.
  void applicationDidFinishLaunching();
  // Shows the main window.
  void reopen();
  // The quit decision. With nothing under way, or without a coordinator, the
  // application ends at once; otherwise the coordinator is told that the
  // application quits, a recording is stopped and saved, and the application
  // ends when the running job and the import have ended or the limit has
  // passed after the save. A request during the wind-down starts nothing new.
  QuitAnswer requestQuit();

  bool terminating() const { return terminating_; }
  bool replied() const { return replied_; }

private:
  void windDown(bool recordingActive);
  void awaitCoordinator();
  void replyOnceEnded();
  void reply();

  AppComposition app_;
  std::function<void()> terminate_;
  std::chrono::milliseconds windDownLimit_;
  bool terminating_ = false;
  bool replied_ = false;
  bool jobEnded_ = false;
  QTimer limit_;
  std::thread jobWait_;
};

} // namespace velmora
