#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The test services' own variables (the private bus as session and system
// bus, PulseAudio), from the file the services script writes. Without them
// the tests would talk to the desktop's real bus and sound server.
bool useTestServices() {
  std::ifstream env(VELMORA_APP_SERVICES_DIR "/env");
  if (!env) return false;
  for (std::string line; std::getline(env, line);) {
    constexpr std::string_view prefix = "export ";
    if (!line.starts_with(prefix)) continue;
    const auto assignment = line.substr(prefix.size());
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) continue;
    setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
  }
  return true;
}

} // namespace

// The application's QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

// The sound server's client library, GLib (under GStreamer) and fontconfig
// keep allocations for the life of the process; the HEVC encoder (x265 3.5)
// loses a few of its own at every encoder it opens. They are not the
// program's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libglib-2.0.so\nleak:libfontconfig.so\nleak:libx265.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!useTestServices()) {
    std::fprintf(stderr,
                 "The application's test services are not running (%s): run the tests through "
                 "ctest, whose fixture starts and stops them.\n",
                 VELMORA_APP_SERVICES_DIR);
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0) result = 1;
#endif
  // Qt Multimedia's PulseAudio backend can abort in its own teardown at
  // exit, after every test has passed; the leak check has run, so the
  // process ends without the static destructors.
  std::fflush(nullptr);
  std::_Exit(result);
}
