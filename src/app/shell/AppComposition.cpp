#include "app/shell/AppComposition.h"

#include "app/services/HostTimeZone.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/Log.h"
#include "core/foundation/Version.h"
#include "core/http/CurlTransport.h"
#include "core/http/Sleeper.h"
#include "core/update/UpdatePlanner.h"
#include "ondevice/WhisperEngine.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>

#include <utility>

namespace velmora {
namespace {

constexpr std::string_view settingsUnreadable = "The settings cannot be read: ";

// Opens addresses in the desktop's browser, from whichever thread asks.
class DesktopUrlOpener final : public UrlOpener {
public:
  void open(const std::string& url) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [address = QString::fromStdString(url)] { QDesktopServices::openUrl(QUrl(address)); },
        Qt::QueuedConnection);
  }
};

JobDependencies jobDependencies(const Config& config, const AppComposition::Dependencies& dependencies) {
  const auto decoder = std::make_shared<FFmpegAudioDecoder>();
  auto jobs = JobDependencies{
      .api = CurlTransport::api(),
      .storage = CurlTransport::storage(),
      .clock = dependencies.clock,
      .timeZone = hostTimeZone(),
      .clientOptions = {std::chrono::milliseconds(250), RetryPolicy::standard, Sleeper::task(),
                        LinkPolicy::strict, true, dependencies.clock},
      .trash = Trash::system(),
      .openBrowser = std::make_shared<DesktopUrlOpener>(),
      .hub = nullptr,
      .audioProbe = decoder,
      .audioDecoder = decoder,
      .localEngine = std::make_shared<WhisperEngine>(SpeechModelFolder(config.paths.models())),
      .environment = dependencies.environment,
  };
  jobs.hubBase = dependencies.modelHub;
  return jobs;
}

std::unique_ptr<UpdateCoordinator> updateCoordinator(const Config& config, const Environment& environment) {
  const auto running = AppVersion::parse(velmoraVersion);
  // An empty base means there is no update server.
  const auto base = Url::parse(config.updateBase);
  if (!running || !base || !base->isHTTPService()) return nullptr;
  return std::make_unique<UpdateCoordinator>(UpdateCoordinator::Dependencies{
      CurlTransport::api(), *base, UpdateStore(config.paths.updateState()), WallClock::system(), *running,
      SystemVersion::running(), UpdatePlanner::enabledByEnvironment(environment),
      UpdatesModel::downloadPage().has_value()});
}

CoreSession::Core readCore(const AppComposition::Dependencies& dependencies) {
  const auto& environment = dependencies.environment;
  CoreSession::Core core;
  try {
    core.config = Config::load(currentUserHome(environment), environment);
  } catch (const Error& error) {
    core.configError = std::string(settingsUnreadable) + error.description();
    Log::app().error("cannot load the configuration: {}", error.description());
  }
  if (core.config)
    core.coordinator =
        std::make_unique<SyncCoordinator>(*core.config, jobDependencies(*core.config, dependencies));
  core.updates = updateCoordinator(
      core.config ? *core.config : Config::fallback(currentUserHome(environment), environment), environment);
  return core;
}

} // namespace

AppComposition::AppComposition(Dependencies dependencies) {
  auto core = readCore(dependencies);
  services_ =
      std::make_unique<AppServices>(core.config, dependencies.environment, std::move(dependencies.platform));
  auto recorder = dependencies.makeRecorder(
      core.coordinator.get(),
      [services = QPointer<AppServices>(services_.get())](const NotificationKind& kind) {
        if (services) services->notifications().deliver(kind);
      });
  session_ =
      std::make_unique<CoreSession>(std::move(core), std::move(recorder), *services_,
                                    CoreSession::Timing{dependencies.clock, dependencies.progressReloadDelay,
                                                        dependencies.scanReleaseDelay});
  status_ = std::make_unique<StatusModel>(*session_);
  mainWindow_ = std::make_unique<MainWindowModel>();
  updates_ = std::make_unique<UpdatesModel>(*session_);
  diagnostics_ = std::make_unique<DiagnosticsModel>(*session_);
  panel_ = std::make_unique<PanelModel>(*session_);
  recordings_ = std::make_unique<RecordingsModel>(
      *session_,
      RecordingsModel::Options{dependencies.progressReloadDelay, std::move(dependencies.chooseAudio)});
  // A write of the settings reads the update status again and renders the
  // transcripts after a change of the speaker names; the model is made
  // before anything is written.
  settings_ = std::make_unique<SettingsModel>(
      *session_, SettingsModel::Links{
                     [this](std::function<void()> then) { updates_->refreshStatus(std::move(then)); },
                     [this] { recordings_->renderTranscripts(); }, std::move(dependencies.chooseFolder)});
  speechModels_ = std::make_unique<SpeechModelsModel>(*session_);
  controller_ = std::make_unique<AppController>(*session_, *status_, *mainWindow_, *updates_);
  // The list's rows are made from the scan index as soon as it is read,
  // beside the window's loading: a first showing finds them made.
  recordings_->loadAhead();
  makeDetail();
  linkWindow();
}

void AppComposition::linkWindow() {
  auto* window = mainWindow_.get();
  QObject::connect(settings_.get(), &SettingsModel::paneWanted, window,
                   [window] { window->openMain(MainPane::settings); });
  // The last import's note has been seen once the user moved to another pane or closed the window.
  for (const auto seen : {&MainWindowModel::paneChanged, &MainWindowModel::closed})
    QObject::connect(window, seen, recordings_.get(), &RecordingsModel::forgetSeenImportNote);
  QObject::connect(window, &MainWindowModel::closed, window,
                   [services = services_.get()] { services->player().stop(); });
  QObject::connect(window, &MainWindowModel::closed, detail_.get(), &RecordingDetailModel::closeDetail);
  QObject::connect(window, &MainWindowModel::closed, settings_.get(), &SettingsModel::windowClosed);
}

void AppComposition::makeDetail() {
  auto* recordings = recordings_.get();
  const auto findRow = [recordings](const std::string& id) -> std::optional<RecordingDetailModel::ListedRow> {
    const auto& rows = recordings->rows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&id](const RecordingRow& r) { return r.id == id; });
    if (row == rows.end()) return std::nullopt;
    return RecordingDetailModel::ListedRow{*row, recordings->recordingsLoadedAt()};
  };
  // The library's speaker names are saved with the other settings, one write at a time.
  detail_ = std::make_unique<RecordingDetailModel>(
      *session_, RecordingDetailModel::Links{[settings = settings_.get()](auto change, auto done) {
                                               settings->writeSettings(std::move(change), std::move(done));
                                             },
                                             findRow});
  auto* detail = detail_.get();
  for (const auto changed :
       {&RecordingsModel::recordingsChanged, &RecordingsModel::recordingsLoadedAtChanged})
    QObject::connect(recordings, changed, detail, &RecordingDetailModel::listChanged);
}

QVariantMap AppComposition::viewModels() {
  auto models = panelModels();
  models.insert(QStringLiteral("speechModels"), QVariant::fromValue(speechModels_.get()));
  models.insert(QStringLiteral("detail"), QVariant::fromValue(detail_.get()));
  return models;
}

QVariantMap AppComposition::panelModels() {
  return {{QStringLiteral("status"), QVariant::fromValue(status_.get())},
          {QStringLiteral("mainWindow"), QVariant::fromValue(mainWindow_.get())},
          {QStringLiteral("updates"), QVariant::fromValue(updates_.get())},
          {QStringLiteral("diagnostics"), QVariant::fromValue(diagnostics_.get())},
          {QStringLiteral("panel"), QVariant::fromValue(panel_.get())},
          // The panel's key warnings open the settings at a key; its menu imports audio.
          {QStringLiteral("settings"), QVariant::fromValue(settings_.get())},
          {QStringLiteral("recordings"), QVariant::fromValue(recordings_.get())},
          {QStringLiteral("services"), QVariant::fromValue(&session_->services())}};
}

// No call off the main thread outlives what it reads: the models' own
// state among it (the settings' writer lock). Then the members go in
// reverse: the models before the session, the session before the services
// it reports to.
AppComposition::~AppComposition() { session_->waitForWorkers(); }

} // namespace velmora
