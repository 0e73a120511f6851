/*
 * Starts the child in the constructor and gathers standard output and standard error in one
 * buffer. The buffer grows through readyRead while an event loop runs, and exitStatus and output
 * also drain what is still unread, so logged searches everything that has arrived so far.
 */
#include "LaunchedProgram.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>

namespace velmora::test {

LaunchedProgram::LaunchedProgram(const QString& program, const QProcessEnvironment& environment,
                                 const QString& workingFolder, const QStringList& arguments) {
  process_.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) process_.setWorkingDirectory(workingFolder);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&process_, &QProcess::readyRead, [this] { output_ += process_.readAll(); });
  process_.start(program, arguments);
  EXPECT_TRUE(process_.waitForStarted()) << program.toStdString();
}

LaunchedProgram::~LaunchedProgram() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  // Waits for the killed child to be gone before the QProcess is destroyed.
  process_.waitForFinished();
}

void LaunchedProgram::signal(int number) const {
  // A program that has ended has no process: 0 would signal the test's own group.
  if (const auto pid = static_cast<pid_t>(process_.processId()); pid > 0) ::kill(pid, number);
}

std::optional<int> LaunchedProgram::exitStatus(std::chrono::milliseconds patience) {
  // Waiting this way keeps the event loop turning, so output is read while the child runs and its
  // end is noticed.
  const bool ended = QTest::qWaitFor([this] { return !running(); }, static_cast<int>(patience.count()));
  output_ += process_.readAll();
  // A child that crashed or was ended by a signal gives no status, just like one that ran out of
  // time.
  if (!ended || process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return process_.exitCode();
}

QString LaunchedProgram::output() {
  output_ += process_.readAll();
  return QString::fromUtf8(output_);
}

bool LaunchedProgram::logged(const std::vector<QString>& lines) {
  const auto text = output();
  qsizetype from = 0;
  for (const auto& line : lines) {
    from = text.indexOf(line, from);
    if (from < 0) return false;
    // The next search starts behind this match, so a line listed twice must have been logged
    // twice.
    from += line.size();
  }
  return true;
}

} // namespace velmora::test
