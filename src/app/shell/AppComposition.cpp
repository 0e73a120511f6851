#include "app/shell/AppComposition.h"

#include "app/services/HostTimeZone.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/Log.h"
#include "core/foundation/Version.h"
#include "core/http/CurlTransport.h"
#include "core/http/Sleeper.h"
#include "core/update/UpdatePlanner.h"
#include "speech/WhisperEngine.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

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
  updates_ = std::make_unique<UpdatesModel>(*session_);
  diagnostics_ = std::make_unique<DiagnosticsModel>(*session_);
  panel_ = std::make_unique<PanelModel>(*session_);
  model_ = std::make_unique<AppModel>(*session_, *status_, *updates_,
                                      AppModel::Options{dependencies.progressReloadDelay,
                                                        std::move(dependencies.chooseAudio),
                                                        std::move(dependencies.chooseFolder)});
}

QVariantMap AppComposition::viewModels() {
  return {{QStringLiteral("model"), QVariant::fromValue(model_.get())},
          {QStringLiteral("status"), QVariant::fromValue(status_.get())},
          {QStringLiteral("updates"), QVariant::fromValue(updates_.get())},
          {QStringLiteral("diagnostics"), QVariant::fromValue(diagnostics_.get())},
          {QStringLiteral("panel"), QVariant::fromValue(panel_.get())},
          {QStringLiteral("services"), QVariant::fromValue(&session_->services())}};
}

// The members go in reverse: the models before the session they read, the
// session (waiting for its workers) before the services it reports to.
AppComposition::~AppComposition() = default;

} // namespace velmora
