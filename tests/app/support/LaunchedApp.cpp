#include "LaunchedApp.h"

namespace velmora::test {

namespace {

QProcessEnvironment environment(const TempDir& folder, const QString& platform,
                                std::map<QString, QString> more) {
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(folder.path().string()));
  environment.insert("VELMORA_HOME", QString::fromStdString((folder / "home").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
  environment.insert("VELMORA_SCHEDULER", "0");
  environment.insert("QT_QPA_PLATFORM", platform);
  // The program's own leaks are the in-process tests' business; the
  // libraries it loads keep some for the life of the process.
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  for (const auto& [name, value] : more) environment.insert(name, value);
  return environment;
}

} // namespace

LaunchedApp::LaunchedApp(const TempDir& folder, const QString& platform, std::map<QString, QString> more,
                         const QStringList& arguments)
    : LaunchedProgram(VELMORA_EXECUTABLE, environment(folder, platform, std::move(more)), {}, arguments) {}

} // namespace velmora::test
