/*
 * Runs a PulseAudio process with its home, runtime folder and socket all under one folder. The
 * constructor returns only once the server answers a client, and throws if it does not within ten
 * seconds.
 */
#include "PrivateSoundServer.h"

#include "support/TempDir.h"

#include <QTest>

#include <stdexcept>

namespace velmora::test {

PrivateSoundServer::PrivateSoundServer(const std::filesystem::path& folder)
    : address_("unix:" + (folder / "native").string()) {
  std::filesystem::create_directories(folder / "home");
  std::filesystem::create_directories(folder / "runtime");
  // The mode is replaced, not added to: 0700 is what the XDG specification asks of a runtime
  // directory.
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  const auto config = folder / "server.pa";
  // The server's HOME is not its clients' HOME, so they share no cookie; anonymous access lets
  // them in.
  writeFile(config, "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                        (folder / "native").string() +
                        "\nload-module module-null-sink sink_name=private\n"
                        "set-default-sink private\nset-default-source private.monitor\n");
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString((folder / "home").string()));
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder / "runtime").string()));
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.start("pulseaudio", {"-n", "-F", QString::fromStdString(config.string()), "--daemonize=no",
                                "--exit-idle-time=-1", "--use-pid-file=no"});
  const bool ready = QTest::qWaitFor(
      [this] {
        // Each try is a real client; exit code 0 means that the socket was reached and answered.
        QProcess info;
        auto asking = QProcessEnvironment::systemEnvironment();
        asking.insert("PULSE_SERVER", QString::fromStdString(address_));
        info.setProcessEnvironment(asking);
        info.start("pactl", {"info"});
        return info.waitForFinished() && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
      },
      10'000);
  if (!ready) {
    // The destructor does not run for an object whose constructor throws.
    kill();
    throw std::runtime_error("the private sound server did not come up");
  }
}

PrivateSoundServer::~PrivateSoundServer() { kill(); }

void PrivateSoundServer::kill() {
  // The destructor comes here again after a test's own kill.
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

} // namespace velmora::test
