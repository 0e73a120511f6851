#include "FakePanelScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

QVariantMap barText(const char* time, bool paused, const char* video, bool saving) {
  return {{"time", time}, {"paused", paused}, {"video", video}, {"saving", saving}};
}

// The recording section reading the fake model.
class Section : public test::FakePanelScene {
public:
  Section() : FakePanelScene("RecordingSection { width: 276 }", {300, 300}) {}

  void setRecorder(const char* name, const QVariant& value) {
    model().setRecorder(name, value);
    scene().settle();
  }
  QString shown() {
    for (const char* row : {"startRow", "startingRow", "recordingBar"})
      if (item(row)->isVisible()) return row;
    return {};
  }
  // Opens the mode menu and picks one of its items.
  void choose(const char* choice) {
    scene().click(item("modeMenuButton"));
    auto* menu = scene().root()->findChild<QObject*>("modeMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("visible").toBool());
    auto* entry = menu->findChild<QQuickItem*>(choice);
    ASSERT_NE(entry, nullptr);
    scene().click(entry);
  }
};

TEST(RecordingSectionTest, TheRowFollowsTheRecorder) {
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
    Section section;
    section.set("coordinator", coordinator);
    section.setRecorder("isStarting", starting);
    if (text) section.setRecorder("text", barText("00:05", false, "", false));
    EXPECT_EQ(section.shown(), row);
    if (QString(row) == "startRow") {
      EXPECT_EQ(section.item("start")->isEnabled(), startEnabled);
      EXPECT_EQ(section.item("modeMenuButton")->isEnabled(), startEnabled);
    }
  }
}

TEST(RecordingSectionTest, StartingRecordingsAndImporting) {
  struct Case {
    const char* choice;
    bool chosen;
    QStringList calls;
  };
  for (const auto& [choice, chosen, calls] : {
           Case{"screenChoice", false, {"startRecording screen"}},
           Case{"windowChoice", false, {"startRecording window"}},
           Case{"importChoice", false, {"chooseAudioToImport"}},
           Case{"importChoice", true, {"chooseAudioToImport", "openMain recordings"}},
       }) {
    SCOPED_TRACE(choice);
    Section section;
    section.set("importChosen", chosen);
    section.choose(choice);
    EXPECT_EQ(section.model().calls(), calls);
  }

  Section section;
  section.scene().click(section.item("start"));
  EXPECT_EQ(section.model().calls(), QStringList{"startRecording audio"});
  // The start button takes the width that the menu's button leaves.
  EXPECT_DOUBLE_EQ(section.item("start")->width() + 6 + section.item("modeMenuButton")->width(), 276);
}

TEST(RecordingSectionTest, TheMenuOffersTheModesWithVideoThenTheImport) {
  Section section;
  section.scene().click(section.item("modeMenuButton"));
  auto* menu = section.scene().root()->findChild<QObject*>("modeMenu");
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

TEST(RecordingSectionTest, TheBarWhileRecordingPausedAndSaving) {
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
    Section section;
    section.setRecorder("text", barText("1:02:03", paused, video, saving));
    EXPECT_DOUBLE_EQ(section.item("dot")->opacity(), dotOpacity);
    EXPECT_EQ(section.item("time")->property("text").toString(), "1:02:03");
    EXPECT_EQ(section.item("time")->property("color").value<QColor>(), timeColour);
    EXPECT_EQ(section.item("video")->isVisible(), QString(video) != "");
    EXPECT_EQ(section.item("video")->property("text").toString(), video);
    auto* pause = section.item("pauseResume");
    EXPECT_EQ(pause->property("text").toString(), pauseTitle);
    EXPECT_EQ(pause->isEnabled(), !saving);
    EXPECT_EQ(section.item("stopRecording")->isEnabled(), !saving);
    section.scene().click(pause);
    section.scene().click(section.item("stopRecording"));
    const QStringList calls =
        saving ? QStringList{}
               : QStringList{paused ? "recorder.resume" : "recorder.pause", "recorder.stop stop"};
    EXPECT_EQ(section.model().calls(), calls);
  }
}

TEST(RecordingSectionTest, TheLevelMeterFillsInProportion) {
  struct Case {
    double level;
    double filled;
  };
  for (const auto& [level, filled] : {Case{-0.5, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0},
                                      Case{0, 0}, Case{0.5, 18}, Case{1, 36}, Case{1.7, 36}}) {
    SCOPED_TRACE(level);
    Section section;
    section.setRecorder("text", barText("00:01", false, "", false));
    section.setRecorder("level", level);
    auto* meter = section.item("level");
    EXPECT_DOUBLE_EQ(meter->property("filled").toDouble(), filled);
    auto* fill = meter->findChild<QQuickItem*>("fill");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fill->width() == filled; })) << fill->width();
    EXPECT_DOUBLE_EQ(meter->width(), 36);
  }
}

TEST(RecordingSectionTest, TheRecordersMessageStaysUnderEveryRow) {
  Section section;
  const QString failed =
      "The microphone and the sound of the computer cannot be recorded; nothing was recorded";
  section.setRecorder("message", failed);
  auto* message = section.item("recorderMessage");
  for (const auto& [starting, text] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    section.setRecorder("isStarting", starting);
    section.setRecorder("text", text ? QVariant(barText("00:01", false, "", false)) : QVariant());
    SCOPED_TRACE(section.shown().toStdString());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->property("text").toString(), failed);
    EXPECT_EQ(message->property("color").value<QColor>(), QColor("#C0261A"));
    EXPECT_GT(message->property("lineCount").toInt(), 1);
    EXPECT_GT(message->mapToScene({0, 0}).y(),
              section.item(section.shown().toLatin1())->mapToScene({0, 0}).y());
  }
  section.setRecorder("message", "");
  EXPECT_FALSE(message->isVisible());
}

} // namespace
} // namespace velmora
