#include "app/capture/Recorder.h"
#include "app/capture/ScreenRecorderSide.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppShell.h"
#include "app/shell/QuitSignals.h"
#include "app/shell/SingleInstance.h"
#include "app/window/AudioFileDialog.h"
#include "app/window/settings/ArchiveFolderDialog.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/Installation.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

// The application's QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

using namespace velmora;

// The installed program where it runs installed, the build's otherwise:
// the one start at login runs.
std::filesystem::path runningProgram() {
  const auto program = Installation::program();
  return program.empty() ? std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
                         : program;
}

AppComposition::Dependencies dependencies() {
  AppComposition::Dependencies made{
      processEnvironment(),
      {Player::durationFrom(std::make_shared<FFmpegAudioDecoder>()), runningProgram()},
      [](SyncCoordinator* coordinator, AppRecorder::Notify notify) {
        return std::make_unique<Recorder>(coordinator, WallClock::system(), std::move(notify),
                                          std::make_unique<ScreenRecorderSide>());
      }};
  made.chooseAudio = AudioFileDialog::choose;
  made.chooseFolder = ArchiveFolderDialog::choose;
  return made;
}

} // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora"));
  // The desktop ties windows and notifications to the entry of this id.
  QApplication::setDesktopFileName(QString::fromUtf8(Installation::applicationId));
  // Closing the main window leaves the application in the tray.
  QApplication::setQuitOnLastWindowClosed(false);

  const auto launch = launchKindOf(QCoreApplication::arguments());
  SingleInstance instance;
  switch (instance.claim(launch)) {
  case SingleInstance::Claim::another:
    return EXIT_SUCCESS;
  case SingleInstance::Claim::unanswered:
    std::fprintf(stderr, "velmora is already running but does not answer.\n");
    return EXIT_FAILURE;
  case SingleInstance::Claim::first:
  case SingleInstance::Claim::noBus:
    break;
  }

  AppDelegate delegate(dependencies(), [] { QCoreApplication::quit(); });
  QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
  QuitSignals signals;
  QObject::connect(&signals, &QuitSignals::quitRequested, &delegate, [&delegate] { delegate.requestQuit(); });

  AppShell shell(delegate);
  delegate.applicationDidFinishLaunching();
  shell.show(launch);
  const int status = QApplication::exec();

  // The wind-down has ended the job, the import and the recording, or given
  // up on them. Queries the model may still wait for (a nickname, a model
  // list, an update check) only read, so the process ends without waiting.
  std::fflush(nullptr);
  std::_Exit(status);
}
