#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace velmora {

// SIGTERM and SIGINT as a quit request on the main thread: the handler only
// writes to a pipe that the event loop watches.
class QuitSignals : public QObject {
  Q_OBJECT

public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

Q_SIGNALS:
  void quitRequested();

private:
  void drain();

  std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace velmora
