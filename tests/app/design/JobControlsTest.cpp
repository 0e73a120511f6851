/*
 * Checks the button that starts a job and the view that shows a job's progress, both driven only
 * by properties such as runningKind, fraction and detail. Tables of cases build a new scene for
 * each combination, while other tests change the properties of one scene as a running job would.
 * Clicks are counted through the controls' signals, so no real job runs.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>

namespace velmora {
namespace {

TEST(JobButtonTest, SpinnerDisabledOrEnabled) {
  enum class Shows { spinner, enabled, disabled };
  struct Case {
    const char* running;
    // Left empty, the property is not written into the QML at all and the button decides by
    // comparing runningKind with its own kind. A value overrides that comparison.
    std::optional<bool> isRunning;
    bool coordinator;
    Shows shows;
  };
  // The button under test is of kind sync. With isRunning unset, a running sync shows the spinner
  // and a running fullCheck only disables the button. With isRunning true the spinner shows even
  // for fullCheck; with false a running sync merely disables it. Without a coordinator the button
  // is disabled whether or not a job runs.
  const Case cases[] = {
      {"sync", std::nullopt, true, Shows::spinner},
      {"fullCheck", std::nullopt, true, Shows::disabled},
      {"", std::nullopt, true, Shows::enabled},
      {"", std::nullopt, false, Shows::disabled},
      {"login", std::nullopt, false, Shows::disabled},
      {"", true, true, Shows::spinner},
      {"fullCheck", true, true, Shows::spinner},
      {"sync", false, true, Shows::disabled},
      {"", false, true, Shows::enabled},
  };
  for (const auto& [running, isRunning, coordinator, shows] : cases) {
    // The three inputs name the failing case, with -1 for an unset isRunning.
    SCOPED_TRACE(testing::Message() << running << " " << (isRunning ? int(*isRunning) : -1) << " "
                                    << coordinator);
    QByteArray qml = "JobButton { title: \"Sync now\"; kind: \"sync\"; runningKind: \"" +
                     QByteArray(running) + "\"; hasCoordinator: " + (coordinator ? "true" : "false");
    if (isRunning) qml += QByteArray("; isRunning: ") + (*isRunning ? "true" : "false");
    // The closing brace is added last because isRunning may still have been appended.
    test::QmlScene scene(qml + " }");
    auto* spinner = scene.item("spinner");
    auto* button = scene.item("button");
    EXPECT_EQ(spinner->isVisible(), shows == Shows::spinner);
    EXPECT_EQ(button->isVisible(), shows != Shows::spinner);
    // Whether the button is enabled matters only while it is shown in place of the spinner.
    if (shows != Shows::spinner) {
      EXPECT_EQ(button->isEnabled(), shows == Shows::enabled);
    }
    if (shows == Shows::spinner) {
      // The spinner takes up at least 28 pixels each way, the height of a DesignButton.
      EXPECT_GE(scene.root()->width(), 28);
      EXPECT_GE(scene.root()->height(), 28);
    }
  }
}

TEST(JobButtonTest, AClickAsksForTheJobOnlyWhenEnabled) {
  test::QmlScene scene(R"(JobButton { title: "Retry"; kind: "retryFailed" })");
  QSignalSpy clicked(scene.root(), SIGNAL(clicked()));
  scene.click(scene.item("button"));
  EXPECT_EQ(clicked.count(), 1);
  // Another job now runs, so the button is disabled and the click must not be counted.
  scene.setProperty("runningKind", "sync");
  scene.click(scene.item("button"));
  EXPECT_EQ(clicked.count(), 1);
  // The spinner of the running job takes no click either.
  scene.setProperty("runningKind", "retryFailed");
  // The click goes to the whole control, as the button itself is hidden now.
  scene.click(scene.root());
  EXPECT_EQ(clicked.count(), 1);
}

// What is drawn: the bar keeps its place without being drawn when the
// share is not known, the step line is drawn when it has a step or a stop.
struct Shown {
  bool headline;
  bool bar;
  bool stepLine;
  bool stop;
};

// Reduces the scene to what a user would see. An item can be visible in QML and still show
// nothing: the bar also needs some opacity, and the step line needs a detail text or the stop
// button.
Shown shown(test::QmlScene& scene) {
  auto* bar = scene.item("bar");
  const bool stop = scene.item("stop")->isVisible();
  return {scene.item("headline")->isVisible(), bar->isVisible() && bar->opacity() > 0,
          scene.item("stepLine")->isVisible() &&
              (stop || !scene.root()->property("detail").toString().isEmpty()),
          stop};
}

TEST(JobProgressViewTest, WhatIsShownFollowsTheProgressAndTheJob) {
  struct Case {
    const char* name;
    const char* properties;
    Shown shown;
  };
  // The bar needs a fraction, and 0 counts as one. The stop is offered for sync, transcription,
  // retryFailed and fullCheck, but not for login, retranscribe or when no job runs. A sync without
  // a detail therefore still has its step line, because the stop stands in it.
  const Case cases[] = {
      {"a login with nothing to tell",
       R"(runningKind: "login"; showHeadline: false)",
       {false, false, false, false}},
      {"a login with a step",
       R"(runningKind: "login"; detail: "Waiting for the browser")",
       {true, false, true, false}},
      {"a sync without a step", R"(runningKind: "sync"; showHeadline: false)", {false, false, true, true}},
      {"a transcription at the start",
       R"(runningKind: "transcription"; fraction: 0)",
       {true, true, true, true}},
      {"a retry half-way",
       R"(runningKind: "retryFailed"; fraction: 0.5; detail: "2 of 4")",
       {true, true, true, true}},
      {"a full check", R"(runningKind: "fullCheck")", {true, false, true, true}},
      {"a retranscription", R"(runningKind: "retranscribe"; fraction: 1)", {true, true, false, false}},
      {"no job", R"(detail: "Done")", {true, false, true, false}},
  };
  for (const auto& [name, properties, expected] : cases) {
    SCOPED_TRACE(name);
    test::QmlScene scene(QByteArray("JobProgressView { width: 280; headline: \"Syncing\"; ") + properties +
                         " }");
    const auto actual = shown(scene);
    EXPECT_EQ(actual.headline, expected.headline);
    EXPECT_EQ(actual.bar, expected.bar);
    EXPECT_EQ(actual.stepLine, expected.stepLine);
    EXPECT_EQ(actual.stop, expected.stop);
  }
}

TEST(JobProgressViewTest, ItsHeightStaysWhileTheJobMovesBetweenSteps) {
  test::QmlScene scene(R"(JobProgressView { width: 280; runningKind: "sync"; headline: "Syncing" })");
  // Settles first, because the layout takes up changed properties later and the old height would
  // be read otherwise.
  const auto height = [&] {
    scene.settle();
    return scene.root()->implicitHeight();
  };
  const auto first = height();
  struct Step {
    QVariant fraction;
    const char* detail;
  };
  // The steps alternate between a known share and none; an empty QVariant takes the fraction away
  // again. The height has to equal the first one after each change, or the content below would
  // jump while a job runs.
  for (const auto& step :
       {Step{0.25, "1 of 4"}, Step{QVariant(), ""}, Step{0.5, "2 of 4"}, Step{QVariant(), "Listing"}}) {
    SCOPED_TRACE(step.detail);
    scene.setProperty("fraction", step.fraction);
    scene.setProperty("detail", step.detail);
    EXPECT_EQ(height(), first);
  }
}

TEST(JobProgressViewTest, AnEmptyBarAtZero) {
  test::QmlScene scene(R"(JobProgressView { width: 280; runningKind: "sync"; fraction: 0 })");
  // A fraction of 0 is a known share and must give an empty bar. The second value shows that the
  // position really follows the property.
  EXPECT_DOUBLE_EQ(scene.item("bar")->property("position").toDouble(), 0);
  scene.setProperty("fraction", 0.25);
  EXPECT_DOUBLE_EQ(scene.item("bar")->property("position").toDouble(), 0.25);
}

TEST(JobProgressViewTest, TheStopIsAskedForOnceForTheRunningJob) {
  test::QmlScene scene(
      R"(JobProgressView { width: 280; runningKind: "fullCheck"; detail: "Checking 3 of 9" })");
  QSignalSpy stop(scene.root(), SIGNAL(stopJob(QString)));
  scene.click(scene.item("stop"));
  // Asserted, because the next line reads the first recorded signal.
  ASSERT_EQ(stop.count(), 1);
  // The signal carries the kind of the running job, so the receiver knows which one to stop.
  EXPECT_EQ(stop.at(0).at(0).toString(), "fullCheck");
  // The model marks the stop as pending; the button stays, disabled.
  scene.setProperty("stopPending", true);
  EXPECT_TRUE(scene.item("stop")->isVisible());
  EXPECT_FALSE(scene.item("stop")->isEnabled());
  // A second click while the stop is pending must not ask again.
  scene.click(scene.item("stop"));
  EXPECT_EQ(stop.count(), 1);
}

TEST(JobProgressViewTest, ALongHeadlineWraps) {
  test::QmlScene scene(R"(JobProgressView {
    width: 160
    headline: "Transcribing the recordings of the last three weeks"
})");
  auto* headline = scene.item("headline");
  // Narrow enough to need a second line; the text has to wrap there and not be cut.
  EXPECT_GT(headline->property("lineCount").toInt(), 1);
  EXPECT_FALSE(headline->property("truncated").toBool());
}

} // namespace
} // namespace velmora
