#pragma once

#include "app/menu/PanelModel.h"
#include "app/model/AppRecorder.h"
#include "app/model/CoreSession.h"
#include "app/model/StatusModel.h"
#include "app/services/AppServices.h"
#include "app/shell/AppController.h"
#include "app/window/DiagnosticsModel.h"
#include "app/window/MainWindowModel.h"
#include "app/window/RecordingsModel.h"
#include "app/window/UpdatesModel.h"
#include "app/window/detail/RecordingDetailModel.h"
#include "app/window/settings/SettingsModel.h"
#include "app/window/settings/SpeechModelsModel.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/Environment.h"
#include "core/speech/SpeechModelDownloader.h"

#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

// Where the application is put together: the settings are read, the core's
// coordinators are made with the transports, decoders and engine they use,
// and the session, the recorder, the services and every model of the views
// are made over them, in the order each needs the others.
class AppComposition {
public:
  // Makes the recorder, given the coordinator (null without one) and the
  // way to deliver its notifications.
  using RecorderFactory =
      std::function<std::unique_ptr<AppRecorder>(SyncCoordinator* coordinator, AppRecorder::Notify notify)>;

  // Jobs and list loads this close share one scan.
  static constexpr std::chrono::milliseconds defaultScanReleaseDelay = std::chrono::minutes(5);

  struct Dependencies {
    Environment environment;
    AppServices::Platform platform;
    RecorderFactory makeRecorder;
    // How long the list and the status wait to follow a pass that finished a recording.
    std::chrono::milliseconds progressReloadDelay = RecordingsModel::defaultProgressReloadDelay;
    // How long the archive's last scan is kept unused before it is let go.
    std::chrono::milliseconds scanReleaseDelay = defaultScanReleaseDelay;
    RecordingsModel::AudioChooser chooseAudio = nullptr;
    SettingsModel::FolderChooser chooseFolder = nullptr;
    // The time of the coordinator's jobs and of the recordings list.
    WallClock clock = WallClock::system();
    // Where speech models are downloaded from.
    std::string modelHub = std::string(SpeechModelDownloader::defaultHub);
  };

  // Never fails: settings that cannot be read leave the session without a
  // coordinator and with its configError set.
  explicit AppComposition(Dependencies dependencies);
  ~AppComposition();
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  CoreSession& session() { return *session_; }
  StatusModel& status() { return *status_; }
  MainWindowModel& mainWindow() { return *mainWindow_; }
  RecordingsModel& recordings() { return *recordings_; }
  AppController& controller() { return *controller_; }
  RecordingDetailModel& detail() { return *detail_; }
  SettingsModel& settings() { return *settings_; }
  SpeechModelsModel& speechModels() { return *speechModels_; }
  UpdatesModel& updates() { return *updates_; }
  DiagnosticsModel& diagnostics() { return *diagnostics_; }
  PanelModel& panel() { return *panel_; }
  // The models the main window is made with, by the names of its properties.
  QVariantMap viewModels();
  // The same for the tray panel.
  QVariantMap panelModels();

private:
  // Makes the recording detail's model and links it to the recordings list and the window.
  void makeDetail();
  // What the areas put back when the main window closes or shows another pane.
  void linkWindow();

  std::unique_ptr<AppServices> services_;
  // After the services it reports to; before the models over it.
  std::unique_ptr<CoreSession> session_;
  std::unique_ptr<StatusModel> status_;
  std::unique_ptr<MainWindowModel> mainWindow_;
  std::unique_ptr<UpdatesModel> updates_;
  std::unique_ptr<DiagnosticsModel> diagnostics_;
  std::unique_ptr<PanelModel> panel_;
  std::unique_ptr<SettingsModel> settings_;
  std::unique_ptr<SpeechModelsModel> speechModels_;
  std::unique_ptr<RecordingsModel> recordings_;
  std::unique_ptr<AppController> controller_;
  // After the list: its follow-up of a report comes after the list's.
  std::unique_ptr<RecordingDetailModel> detail_;
};

} // namespace velmora
