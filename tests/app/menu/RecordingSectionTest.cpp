/*
 * Checks the recording section of the panel against a fake recorder: which row it shows, what the
 * row's items display and what its buttons ask of the recorder. A case calls start() to build the
 * application and show() to load the section, then fills the fake's fields, such as shownText or
 * failure, and last calls recorderIs() with the matching state. Clicks travel the other way and
 * are read back from the fake's starts, pauses, resumes and stops.
 */
#include "PanelFixture.h"

#include "core/record/RecordingText.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using State = RecordingSession::State;

// An empty video string gives a text without a video part, so the tables below write "" for none.
// The pointer is dereferenced and must not be null.
RecordingText barText(const char* time, bool paused, const char* video, bool saving) {
  return {time, paused, *video ? std::optional<std::string>(video) : std::nullopt, saving};
}

// The recording section over the real models, its recorder played by the
// application's fake recorder.
struct RecordingSectionTest : test::PanelFixture {
  void show() { showView("RecordingSection { width: 276 }", {300, 300}, recordingSectionModels); }

  // Tries the rows in this order and names the first visible one. With none visible the result is
  // an empty string, which matches no row name.
  QString shown() {
    for (const char* row : {"startRow", "startingRow", "recordingBar"})
      if (item(row)->isVisible()) return row;
    return {};
  }
  // Opens the mode menu and picks one of its items.
  void choose(const char* choice) {
    click("modeMenuButton");
    // Asked for as a plain QObject, so the lookup does not depend on the menu being a QQuickItem;
    // its entries have to be items to be clicked.
    auto* menu = scene->root()->findChild<QObject*>("modeMenu");
    // A fatal assertion returns from choose() only; the calling test carries on with its next
    // line.
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("visible").toBool());
    auto* entry = menu->findChild<QQuickItem*>(choice);
    ASSERT_NE(entry, nullptr);
    scene->click(entry);
  }
};

TEST_F(RecordingSectionTest, TheRowFollowsTheRecorder) {
  struct Case {
    bool text;
    bool starting;
    bool coordinator;
    const char* row;
    bool startEnabled;
  };
  for (const auto& [text, starting, coordinator, row, startEnabled] : {
           Case{false, false, true, "startRow", true},
           Case{false, false, false, "startRow", false},
           Case{false, true, true, "startingRow", false},
           // A recording that exists wins over a start under way.
           Case{true, true, true, "recordingBar", false},
           Case{true, false, false, "recordingBar", false},
       }) {
    SCOPED_TRACE(testing::Message() << text << starting << coordinator);
    // Unreadable settings are how a case comes to have no coordinator; nullopt starts with the
    // fixture's usual settings.
    start(coordinator ? std::nullopt : std::optional(unreadableSettings));
    show();
    recorder->starting = starting;
    if (text) recorder->shownText = barText("00:05", false, "", false);
    recorderIs(text ? State::recording() : State::idle());
    EXPECT_EQ(shown(), row);
    // startEnabled is compared only where the start row is expected, so its value in the other
    // cases has no effect.
    if (QString(row) == "startRow") {
      EXPECT_EQ(item("start")->isEnabled(), startEnabled);
      EXPECT_EQ(item("modeMenuButton")->isEnabled(), startEnabled);
    }
  }
}

TEST_F(RecordingSectionTest, StartingRecordingsAndImporting) {
  int choices = 0;
  bool chosen = false;
  // Set once, ahead of the start() calls in the loop. The chooser captures chosen and choices by
  // reference, so each case can steer it and count its calls without installing it again.
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const RecordingsModel::AudioChoice&) {
      ++choices;
      return chosen ? std::vector{folder / "talk.m4a"} : std::vector<std::filesystem::path>{};
    };
  };
  struct Case {
    const char* choice;
    bool chosen;
    std::vector<RecordingMode> starts;
    int choices;
    // The recordings pane opened, showing the import.
    bool recordingsShown;
  };
  // The bindings picked and choicesShown are named apart from the outer chosen and choices, which
  // the chooser reads and which the loop has to assign.
  for (const auto& [choice, picked, starts, choicesShown, recordingsShown] : {
           Case{"screenChoice", false, {RecordingMode::screen}, 0, false},
           Case{"windowChoice", false, {RecordingMode::window}, 0, false},
           Case{"importChoice", false, {}, 1, false},
           Case{"importChoice", true, {}, 1, true},
       }) {
    SCOPED_TRACE(testing::Message() << choice << picked);
    start();
    show();
    chosen = picked;
    choices = 0;
    // Taken before the click, so that a case without an import can demand the same pane
    // afterwards, whichever one the start chose.
    const auto pane = app.mainWindow().pane();
    choose(choice);
    EXPECT_EQ(recorder->starts, starts);
    EXPECT_EQ(choices, choicesShown);
    // The whole list is compared: a second opening of the main window would fail as well as a
    // missing one.
    EXPECT_EQ(openedWindows, recordingsShown ? std::vector<std::string>{"main"} : std::vector<std::string>{});
    EXPECT_EQ(app.mainWindow().pane(), recordingsShown ? MainPane::recordings : pane);
  }

  start();
  show();
  click("start");
  EXPECT_EQ(recorder->starts, std::vector{RecordingMode::audioOnly});
  recorderIs(State::idle());
  // The start button takes the width that the menu's button leaves.
  EXPECT_DOUBLE_EQ(item("start")->width() + 6 + item("modeMenuButton")->width(), 276);
}

TEST_F(RecordingSectionTest, TheMenuOffersTheModesWithVideoThenTheImport) {
  start();
  show();
  click("modeMenuButton");
  auto* menu = scene->root()->findChild<QObject*>("modeMenu");
  ASSERT_NE(menu, nullptr);
  QStringList titles;
  for (const char* name : {"screenChoice", "windowChoice", "importChoice"}) {
    auto* entry = menu->findChild<QQuickItem*>(name);
    ASSERT_NE(entry, nullptr);
    titles << entry->property("text").toString();
  }
  EXPECT_EQ(titles, (QStringList{"Audio and screen", "Audio and window\u2026", "Import audio\u2026"}));
  EXPECT_EQ(menu->property("count").toInt(), 4); // the divider too
}

TEST_F(RecordingSectionTest, TheBarWhileRecordingPausedAndSaving) {
  struct Case {
    const char* name;
    bool paused;
    bool saving;
    const char* video;
    double dotOpacity;
    QColor timeColour;
    const char* pauseTitle;
  };
  // The light appearance's colours.
  for (const auto& [name, paused, saving, video, dotOpacity, timeColour, pauseTitle] : {
           Case{"recording", false, false, "", 1.0, QColor("#1D1D1F"), "Pause"},
           Case{"paused", true, false, "Window", 0.4, QColor("#5C5C63"), "Resume"},
           Case{"saving", false, true, "Video ended", 1.0, QColor("#1D1D1F"), "Pause"},
       }) {
    SCOPED_TRACE(name);
    start();
    show();
    recorder->shownText = barText("1:02:03", paused, video, saving);
    recorderIs(paused ? State::paused() : State::recording());
    EXPECT_DOUBLE_EQ(item("dot")->opacity(), dotOpacity);
    EXPECT_EQ(item("time")->property("text").toString(), "1:02:03");
    EXPECT_EQ(item("time")->property("color").value<QColor>(), timeColour);
    EXPECT_EQ(item("video")->isVisible(), QString(video) != "");
    EXPECT_EQ(item("video")->property("text").toString(), video);
    auto* pause = item("pauseResume");
    EXPECT_EQ(pause->property("text").toString(), pauseTitle);
    EXPECT_EQ(pause->isEnabled(), !saving);
    EXPECT_EQ(item("stopRecording")->isEnabled(), !saving);
    // Both buttons are clicked even while saving, to show that a disabled button passes nothing on
    // to the recorder.
    scene->click(pause);
    click("stopRecording");
    // One button serves both actions. The paused case expects pauses 0 and resumes 1, the
    // recording case the reverse, and the saving case 0 for both.
    EXPECT_EQ(recorder->pauses, !saving && !paused ? 1 : 0);
    EXPECT_EQ(recorder->resumes, !saving && paused ? 1 : 0);
    EXPECT_EQ(recorder->stops, saving ? std::vector<RecordingEnd>{} : std::vector{RecordingEnd::stop});
  }
}

TEST_F(RecordingSectionTest, TheLevelMeterFillsInProportion) {
  struct Case {
    float level;
    double filled;
  };
  // The level is held to the range 0 to 1 and scaled to the meter's 36: 0.5 gives 18, and 1.7
  // gives 36. NaN has its own case because comparisons with it are false, so an ordinary clamp can
  // let it through.
  for (const auto& [level, filled] : {Case{-0.5F, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                                      Case{0, 0}, Case{0.5F, 18}, Case{1, 36}, Case{1.7F, 36}}) {
    SCOPED_TRACE(level);
    start();
    show();
    recorder->shownText = barText("00:01", false, "", false);
    recorder->shownLevel = level;
    recorderIs(State::recording());
    auto* meter = item("level");
    EXPECT_DOUBLE_EQ(meter->property("filled").toDouble(), filled);
    auto* fill = meter->findChild<QQuickItem*>("fill");
    // The filled property is expected at its target at once, while the width of the fill item is
    // given time to arrive there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fill->width() == filled; })) << fill->width();
    EXPECT_DOUBLE_EQ(meter->width(), 36);
  }
}

TEST_F(RecordingSectionTest, TheRecordersMessageStaysUnderEveryRow) {
  start();
  show();
  const std::string failed(RecordingText::captureFailed);
  recorder->failure = failed;
  recorderIs(State::idle());
  auto* message = item("recorderMessage");
  // The pairs bring up the start row, the starting row and the recording bar in turn, with the
  // failure left set throughout.
  for (const auto& [starting, text] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    recorder->starting = starting;
    recorder->shownText = text ? std::optional(barText("00:01", false, "", false)) : std::nullopt;
    recorderIs(text ? State::recording() : State::idle());
    SCOPED_TRACE(shown().toStdString());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->property("text").toString(), QString::fromStdString(failed));
    EXPECT_EQ(message->property("color").value<QColor>(), QColor("#C0261A"));
    // More than one line means that the text wraps within the section's width instead of running
    // out of it.
    EXPECT_GT(message->property("lineCount").toInt(), 1);
    // Scene coordinates make the two heights comparable even if the items have different parents.
    EXPECT_GT(message->mapToScene({0, 0}).y(), item(shown().toLatin1())->mapToScene({0, 0}).y());
  }
  recorder->failure = std::nullopt;
  recorderIs(State::idle());
  EXPECT_FALSE(message->isVisible());
}

} // namespace
} // namespace velmora
