#pragma once

#include "ComposedAppFixture.h"
#include "QmlScene.h"

#include <QByteArray>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <atomic>
#include <future>
#include <optional>
#include <vector>

namespace velmora::test {

// Holds every worker of the session until it goes: what the session runs
// off the main thread (the launch, a refresh, a job) waits until then.
class HeldWorkers {
public:
  explicit HeldWorkers(CoreSession& session);
  ~HeldWorkers() { release_.set_value(); }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

private:
  std::promise<void> release_;
};

// The kinds of the jobs the views ask for, by name, as their reports come
// back. A job of its own holds the slot meanwhile, so that each job asked is
// refused at once; the session is told that none runs, as the views show it.
class AskedJobs {
public:
  explicit AskedJobs(CoreSession& session);

  QStringList kinds() const { return kinds_; }
  // Waits until `count` jobs were asked.
  bool wait(qsizetype count) const;

private:
  SlotJob slot_;
  QObject context_;
  QStringList kinds_;
};

// A view of the overview over the application's real models. The body sits
// in a root item whose `status`, `panel`, `mainWindow`, `settings` and
// `recordings` are the application's, as the main window hands them on;
// the session is put in the state each case shows.
class OverviewScene {
public:
  OverviewScene(const ComposedApp& app, const QByteArray& body, QSize size = {400, 300});

  QmlScene& scene() { return scene_; }
  const QmlScene& scene() const { return scene_; }
  CoreSession& session() const { return session_; }

  // The configuration and the snapshot as a refresh stores them, with these
  // warnings in place of the ones they make.
  void show(const Snapshot& snapshot, const Config& config, std::vector<Warning> warnings = {});
  // The session's snapshot, changed; the configuration stays.
  void show(const Snapshot& snapshot);
  void addWarning(const Warning& warning);
  void setRunning(std::optional<JobKind> kind);
  // Lets the views follow a change made to the session.
  void settle() { scene_.settle(); }
  // The refreshes stored since the scene was made; waiting lets the first land.
  qsizetype refreshes() const { return refreshed_.count(); }
  bool awaitRefreshes(qsizetype count);

  // The text of an item, and whether it shows (all its ancestors too).
  QString text(const QString& name) const;
  bool shows(const QString& name) const;
  // A job button's own button inside it, or a plain button.
  QQuickItem* button(const QString& name) const;
  void click(const QString& name);

private:
  CoreSession& session_;
  QSignalSpy refreshed_;
  QmlScene scene_;
};

// The application a case shows the overview over: started, still at its
// launch (no snapshot comes while the case runs), or with settings that
// cannot be read. The windows the application opens are written down.
struct OverviewTest : ComposedAppTest {
  void start(Environment more = {});
  void launch();
  // Lets the launch go on and waits for its end.
  void finishLaunch();
  void startUnreadable();

  std::vector<std::string> windowsOpened;
  ComposedApp app;
  // Released before the application goes, which waits for its workers.
  std::optional<HeldWorkers> held;

private:
  void use(ComposedApp made);
};

} // namespace velmora::test
