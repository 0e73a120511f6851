#pragma once

#include "app/capture/CaptureFilter.h"

#include <QProcess>

#include <optional>
#include <string>

namespace velmora::test {

// A small X client (xmessage) with a title of its own, shown on the test
// X server while the object lives.
class TestWindow {
public:
  TestWindow();
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  const std::string& title() const { return title_; }
  // The window as the picker lists it, once it is shown; none before.
  std::optional<CaptureFilter> listed() const;
  // Gives the listed window another size, as its user would.
  void resize(const CaptureFilter& listed, int width, int height);
  // Closes the window, as its user would.
  void close();

private:
  std::string title_;
  QProcess process_;
};

} // namespace velmora::test
