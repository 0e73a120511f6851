#pragma once

#include "app/capture/CaptureFilter.h"

#include <QProcess>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::test {

// A small X client (xmessage) with a title of its own, shown on the test
// X server while the object lives.
class TestWindow {
public:
  // At this X geometry ("WIDTHxHEIGHT+X+Y"); the server has no window
  // manager, so the window stays where it is put, past the screen's edge too.
  explicit TestWindow(const std::string& geometry = "240x120+20+20");
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  const std::string& title() const { return title_; }
  // The window as the picker lists it, once it is shown; none before.
  std::optional<CaptureFilter> listed() const;
  // Gives the listed window another size, as its user would.
  void resize(const CaptureFilter& listed, int width, int height);
  // Puts the listed window's top left corner at (x, y) of the screen.
  void move(const CaptureFilter& listed, int x, int y);
  // Closes the window, as its user would.
  void close();

private:
  // Two values of the window's configuration, in the order of their mask bits.
  static void configure(const CaptureFilter& listed, std::uint16_t mask, int first, int second);

  std::string title_;
  QProcess process_;
};

} // namespace velmora::test
