/*
 * Carries a signal from its handler into Qt's event loop: the handler writes a byte to the pipe,
 * the notifier wakes on it, and drain() empties the pipe and emits the request.
 */
#include "app/shell/QuitSignals.h"

#include "core/foundation/Log.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

// One pipe for the process: a signal handler can reach nothing else.
int wakeEnds[2] = {-1, -1};

extern "C" void signalled(int) {
  // The write may change errno under the code the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakeEnds[1], &byte, 1);
  errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  // Non-blocking on both ends: a full pipe cannot hang the handler, and drain()'s read loop ends
  // once the pipe is empty.
  if (::pipe2(wakeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    Log::app().error("cannot watch for quit signals: pipe failed");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(wakeEnds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
  struct sigaction action = {};
  action.sa_handler = signalled;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  // The handlers go before the pipe closes, so that none writes to a closed descriptor.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  notifier_.reset();
  ::close(wakeEnds[0]);
  ::close(wakeEnds[1]);
  wakeEnds[0] = wakeEnds[1] = -1;
}

void QuitSignals::drain() {
  char bytes[16];
  while (::read(wakeEnds[0], bytes, sizeof bytes) > 0) {
  }
  Log::app().info("quit asked by a signal");
  Q_EMIT quitRequested();
}

} // namespace velmora
