/*
 * Runs xmessage as a child process to have a real window to capture, and finds it again by its
 * title in the application's own window list. Resizing and moving go over a short X connection of
 * their own, using the window id from the filter that listed() returned, so a caller has to wait
 * for listed() first.
 */
#include "TestWindow.h"

#include "app/capture/CaptureSources.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace velmora::test {

// The process id keeps apart the windows of test programs that run at the same time; two windows
// of one process share a title, and listed() returns the first match.
TestWindow::TestWindow(const std::string& geometry)
    : title_("velmora test window " + std::to_string(getpid())) {
  process_.start("xmessage", {"-title", QString::fromStdString(title_), "-geometry",
                              QString::fromStdString(geometry), "A window to record"});
  // Waits for the process only, not for its window to be shown.
  process_.waitForStarted();
}

TestWindow::~TestWindow() { close(); }

std::optional<CaptureFilter> TestWindow::listed() const {
  for (auto& window : CaptureSources::windows())
    if (window.name == title_) return window;
  return std::nullopt;
}

void TestWindow::resize(const CaptureFilter& listed, int width, int height) {
  configure(listed, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, width, height);
}

void TestWindow::move(const CaptureFilter& listed, int x, int y) {
  configure(listed, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, x, y);
}

// X reads the values from the lowest mask bit up: x, y, width, height. Callers therefore pass x
// before y and width before height.
void TestWindow::configure(const CaptureFilter& listed, std::uint16_t mask, int first, int second) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const std::uint32_t values[] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)};
  xcb_configure_window(connection, listed.window, mask, values);
  // xcb only queues the request above. Waiting for the reply to a later one proves that the server
  // has handled it before the connection closes; the reply is allocated with malloc, so it is
  // freed here.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

// Can be called twice: after an explicit close() the destructor finds no running process and
// returns.
void TestWindow::close() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

} // namespace velmora::test
