#pragma once

#include "ComposedAppFixture.h"
#include "CoreSessionProbe.h"
#include "QmlScene.h"

#include "core/archive/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSize>
#include <QVariantMap>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// The tray panel's views over the real models of an application the test
// starts, the session put in each case's state as its refreshes and jobs
// would put it. The windows the application opens and the jobs it starts
// are written down.
struct PanelFixture : ComposedAppTest {
  // The models each view takes, by the names of its properties.
  static constexpr std::initializer_list<const char*> menuViewModels{"status",     "panel",    "updates",
                                                                     "mainWindow", "settings", "recordings"};
  static constexpr std::initializer_list<const char*> recordingSectionModels{"status", "panel", "mainWindow",
                                                                             "recordings"};
  // What an unreadable settings file leaves: no configuration, no coordinator, no snapshot.
  static constexpr std::string_view unreadableSettings = "{ not json";

  ComposedApp app;
  // Goes before the application whose models it shows.
  std::unique_ptr<QmlScene> scene;
  // The windows opened since the start, by identifier.
  std::vector<std::string> openedWindows;
  // The kinds of job that started running since the start, in order.
  std::vector<JobKind> startedJobs;

  // A new user's application, or one whose settings file holds `settingsFile`;
  // each start in a home of its own, the view of an earlier one gone first.
  void start(std::optional<std::string_view> settingsFile = std::nullopt) {
    scene.reset();
    app.reset();
    const auto home = folder / ("home" + std::to_string(++starts_));
    std::filesystem::create_directories(home);
    if (settingsFile) writeFile(home / "settings.json", *settingsFile);
    // Nothing the jobs ask of Plaud leaves the machine.
    app = startedModel({{"VELMORA_HOME", home.string()}, {"VELMORA_API_BASE", "http://127.0.0.1:9"}});
    // A new user's window, opened by the start routine, is not the panel's.
    app.mainWindow().setOpenWindowAction(
        [this](const std::string& window) { openedWindows.push_back(window); });
    openedWindows.clear();
    QObject::connect(&session(), &CoreSession::runningChanged, &session(), [this] {
      if (session().running()) startedJobs.push_back(*session().running());
    });
  }

  CoreSession& session() const { return app.session(); }

  QVariantMap models(std::initializer_list<const char*> names) const {
    const auto all = app.app().panelModels();
    QVariantMap chosen;
    for (const auto* name : names)
      chosen.insert(QString::fromLatin1(name), all.value(QString::fromLatin1(name)));
    return chosen;
  }

  // `qml` in a window of its own over the models `names` of the application.
  void showView(const QByteArray& qml, QSize size, std::initializer_list<const char*> names) {
    scene = std::make_unique<QmlScene>(qml, size, models(names));
  }
  QQuickItem* item(const char* name) const { return scene->item(QString::fromLatin1(name)); }
  void click(const char* name) { scene->click(item(name)); }

  // A refresh's snapshot with these warnings in place of the ones it makes.
  void showStatus(Snapshot snapshot, std::vector<Warning> warnings = {}) {
    CoreSessionProbe::show(session(), std::move(snapshot), *session().config());
    setWarnings(std::move(warnings));
  }
  void setWarnings(std::vector<Warning> warnings) {
    CoreSessionProbe::setWarnings(session(), std::move(warnings));
    settle();
  }
  void setRunning(std::optional<JobKind> kind) {
    CoreSessionProbe::setRunning(session(), kind);
    settle();
  }
  void setProgress(std::optional<JobProgress> progress) {
    CoreSessionProbe::setProgress(session(), std::move(progress));
    settle();
  }
  void setMessage(const QString& message) {
    app.app().status().setMessage(message);
    settle();
  }
  void setUpdate(std::optional<std::string_view> available) {
    UpdateStatus status;
    if (available) status.available = AppVersion::parse(*available);
    app.app().updates().setStatus(status);
    settle();
  }
  // The recorder's fields as the test set them, in the phase given, told to the panel.
  void recorderIs(RecordingSession::State state) {
    recorder->setState(state);
    settle();
  }
  void settle() {
    if (scene) scene->settle();
  }

  // A snapshot taken at `takenAt`, its last run finished at `finishedAt`.
  static Snapshot snapshotAt(std::string_view takenAt,
                             std::optional<std::string_view> finishedAt = std::nullopt) {
    Snapshot snapshot;
    snapshot.takenAt = at(takenAt);
    if (finishedAt) snapshot.lastRun = LastRunInfo{at(*finishedAt), at(*finishedAt)};
    return snapshot;
  }
  static Warning warning(WarningKind kind, std::string text, WarningAction action, bool needsAttention,
                         std::optional<ModelProvider> provider = std::nullopt) {
    return {kind, std::move(text), action, needsAttention, provider};
  }

private:
  int starts_ = 0;
};

} // namespace velmora::test
