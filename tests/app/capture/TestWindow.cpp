#include "TestWindow.h"

#include "app/capture/CaptureSources.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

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

void TestWindow::resize(const CaptureFilter& listed, int width, int height) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(connection, listed.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

void TestWindow::close() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

} // namespace velmora::test
