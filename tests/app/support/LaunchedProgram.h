#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velmora::test {

// A program run as a child process, its output (log lines included)
// collected; killed when the test leaves it running.
class LaunchedProgram {
public:
  LaunchedProgram(const QString& program, const QProcessEnvironment& environment,
                  const QString& workingFolder = {}, const QStringList& arguments = {});
  ~LaunchedProgram();

  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 pid() const { return process_.processId(); }
  void signal(int number) const;
  // The exit status once it ended by itself; none when it did not in time.
  std::optional<int> exitStatus(std::chrono::milliseconds patience = std::chrono::seconds(30));
  QString output();
  // The log lines, in order, each found after the one before.
  bool logged(const std::vector<QString>& lines);

private:
  QProcess process_;
  QByteArray output_;
};

} // namespace velmora::test
