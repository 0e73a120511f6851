/*
 * Checks the source picker from the request to the answer. ScreenRecorder::pick() opens the shared
 * picker's dialog, the test clicks in it or closes it, and Answers collects what the callback
 * gets: a filter for a choice, or nothing for a cancel, a refused second pick or a failed listing.
 * The cases also follow the picker's active state, which outlasts a successful pick but ends with
 * a cancel.
 */
#include "app/capture/ContentPicker.h"
#include "app/capture/ScreenRecorder.h"

#include "PickerDialog.h"
#include "TestWindow.h"
#include "app/support/Eventually.h"
#include "support/LogCapture.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

// The answers of picks.
struct Answers {
  std::vector<std::optional<CaptureFilter>> received;

  // The callback keeps a pointer to this object, so the Answers must outlive the pick it was
  // handed to.
  ScreenRecorder::Picked callback() {
    return [this](std::optional<CaptureFilter> filter) { received.push_back(std::move(filter)); };
  }
};

class ContentPickerTest : public testing::Test {
protected:
  ContentPicker& picker = ContentPicker::shared();
  Answers answers;

  // The picker is shared between tests, so a dialog left open by a failed assertion has to be
  // cancelled here, while answers still exists to take the callback.
  ~ContentPickerTest() override {
    picker.cancel();
    ContentPicker::setActive(false);
    // The closed dialog goes with its engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QQuickWindow* dialog() { return test::shownPicker(); }
  static void click(const char* name) { test::clickInPicker(name); }
};

TEST_F(ContentPickerTest, ListsTheScreensAndAnswersWithThePickedOne) {
  ScreenRecorder::pick(RecordingMode::screen, answers.callback());
  EXPECT_FALSE(picker.windows());
  EXPECT_EQ(picker.sources().size(), QGuiApplication::screens().size());
  EXPECT_TRUE(ContentPicker::isActive());
  // Each screen by a name and the size it is recorded at, never the X
  // server's bare "screen".
  const auto* primary = QGuiApplication::primaryScreen();
  // Qt gives the geometry in device-independent pixels, so it is scaled to real ones: 960 by 540
  // at a ratio of 2 would be listed as 1920 by 1080.
  const auto size = primary->geometry().size() * primary->devicePixelRatio();
  EXPECT_EQ(picker.sources().front(),
            QStringLiteral("Screen (%1 \u00D7 %2)").arg(size.width()).arg(size.height()));

  click("source0");
  ASSERT_EQ(answers.received.size(), 1U);
  ASSERT_TRUE(answers.received.front());
  const CaptureFilter& picked = *answers.received.front();
  EXPECT_EQ(picked.kind, CaptureFilter::Kind::display);
  EXPECT_EQ(picked.width, QGuiApplication::primaryScreen()->geometry().width());
  EXPECT_TRUE(ContentPicker::isActive()) << "active until the capture ends";
  EXPECT_EQ(picker.dialog(), nullptr);
}

TEST_F(ContentPickerTest, ListsTheWindowsAndCancelling) {
  test::TestWindow window;
  // A new window takes a moment to show up in the window list, and the picker would miss it if
  // asked sooner.
  ASSERT_TRUE(test::eventually([&] { return window.listed().has_value(); }));
  ScreenRecorder::pick(RecordingMode::window, answers.callback());
  EXPECT_TRUE(picker.windows());
  EXPECT_TRUE(picker.sources().contains(QString::fromStdString(window.title())));

  click("cancelButton");
  ASSERT_EQ(answers.received.size(), 1U);
  EXPECT_FALSE(answers.received.front());
  EXPECT_FALSE(ContentPicker::isActive());
}

TEST_F(ContentPickerTest, ASecondPickWhileOneShowsGivesNothingAtOnce) {
  Answers second;
  ScreenRecorder::pick(RecordingMode::screen, answers.callback());
  ScreenRecorder::pick(RecordingMode::window, second.callback());
  // The refusal arrives within the call itself, while the first pick stays unanswered until its
  // dialog closes.
  ASSERT_EQ(second.received.size(), 1U);
  EXPECT_FALSE(second.received.front());
  EXPECT_FALSE(picker.windows()) << "the first pick's dialog stays";
  EXPECT_TRUE(answers.received.empty());

  // Closing the dialog's window is a cancel.
  dialog()->close();
  ASSERT_EQ(answers.received.size(), 1U);
  EXPECT_FALSE(answers.received.front());
  EXPECT_FALSE(ContentPicker::isActive());
}

TEST_F(ContentPickerTest, APickerThatCannotListIsLoggedAndGivesNothing) {
  test::LogCapture log;
  // Copied into a string, because the pointer from getenv() may no longer be valid after setenv().
  const std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", ":65000", 1);
  ScreenRecorder::pick(RecordingMode::window, answers.callback());
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would inherit the wrong display.
  setenv("DISPLAY", display.c_str(), 1);

  ASSERT_EQ(answers.received.size(), 1U);
  EXPECT_FALSE(answers.received.front());
  EXPECT_EQ(picker.dialog(), nullptr);
  EXPECT_FALSE(ContentPicker::isActive());
  const auto lines = log.starting("picker failed: ");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines.front().level, LogLevel::error);
  EXPECT_EQ(lines.front().category, LogCategory::record);
}

TEST(PickObserver, AnswersOnceAndKeepsTheLatestChoice) {
  int answered = 0;
  PickObserver observer([&](const std::optional<CaptureFilter>& filter) {
    ++answered;
    EXPECT_TRUE(filter);
  });
  // The choice is answered right away. The cancel that follows gives no second answer, yet it
  // still clears what filter() returns.
  observer.picked({CaptureFilter::Kind::window, 7, 0, 0, 10, 10, "first"});
  observer.cancelled();
  EXPECT_EQ(answered, 1);
  EXPECT_FALSE(observer.filter()) << "a later callback replaces the stored choice";
}

} // namespace
} // namespace velmora
