#include "TestWindow.h"

#include "app/capture/CaptureSources.h"

#include <unistd.h>

namespace velmora::test {

TestWindow::TestWindow() : title_("velmora test window " + std::to_string(getpid())) {
  process_.start("xmessage", {"-title", QString::fromStdString(title_), "-geometry", "240x120+20+20",
                              "A window to record"});
  process_.waitForStarted();
}

TestWindow::~TestWindow() { close(); }

std::optional<CaptureFilter> TestWindow::listed() const {
  for (auto& window : CaptureSources::windows())
    if (window.name == title_) return window;
  return std::nullopt;
}

void TestWindow::close() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

} // namespace velmora::test
