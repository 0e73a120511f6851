#include "FakePanelModel.h"
#include "FakeSettingsPortal.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {
namespace {

// The panel's window as the tray loads it, on the fake model.
class PanelWindow {
public:
  PanelWindow() : model_((engine_.addImportPath(QStringLiteral("qrc:/")), engine_), &owner_) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Velmora/MenuPanel.qml")));
    auto* object = component.createWithInitialProperties(model_.asModels());
    window_.reset(qobject_cast<QQuickWindow*>(object));
    if (!window_) {
      ADD_FAILURE() << component.errorString().toStdString();
      delete object;
    }
  }

  test::FakePanelModel& model() { return model_; }
  QQuickWindow& window() { return *window_; }
  void show() {
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();
    QTest::qWait(50);
  }

private:
  QQmlEngine engine_;
  QObject owner_;
  test::FakePanelModel model_;
  std::unique_ptr<QQuickWindow> window_;
};

TEST(PanelWindowTest, AFramelessWindowThatReadsTheStatusEachTimeItIsShown) {
  PanelWindow panel;
  ASSERT_TRUE(&panel.window());
  EXPECT_TRUE(panel.window().flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(panel.model().calls().isEmpty());
  panel.show();
  EXPECT_EQ(panel.model().calls(), QStringList{"refresh"});
  panel.window().hide();
  panel.show();
  EXPECT_EQ(panel.model().calls(), (QStringList{"refresh", "refresh"}));

  // As wide as the panel, as tall as what it shows.
  EXPECT_EQ(panel.window().width(), 300);
  const int height = panel.window().height();
  panel.model().addWarning("plaudSessionExpired", "The Plaud session expired", "logIn", true);
  panel.settle();
  EXPECT_GT(panel.window().height(), height + 28);
}

QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

const QVariantMap upToDate{{"state", "upToDate"},
                           {"headline", "Up to date"},
                           {"detail", "128 recordings \u00b7 2 waiting \u00b7 about 3.5 hours left"},
                           {"progress", QVariant()}};

QVariantMap lastSyncToday() {
  return {{"takenAt", at("2025-03-05T15:30:00Z")},
          {"lastRun", QVariantMap{{"finishedAt", at("2025-03-05T15:12:00Z")}}}};
}

// The states the screenshots show, each made on the fake model.
struct State {
  const char* name;
  std::function<void(test::FakePanelModel&)> make;
};

const State states[] = {
    {"idle",
     [](test::FakePanelModel& model) {
       model.set("menuSummary", upToDate);
       model.set("snapshot", lastSyncToday());
     }},
    {"syncing",
     [](test::FakePanelModel& model) {
       model.set("running", "sync");
       model.set("snapshot", lastSyncToday());
       const QVariantMap progress{{"headline", "Transcribing \u201cWeekly planning\u201d"},
                                  {"detail", "3 of 7 recordings"},
                                  {"fraction", 0.43}};
       model.set("menuSummary", QVariantMap{{"state", "busy"},
                                            {"headline", progress["headline"]},
                                            {"detail", upToDate["detail"]},
                                            {"progress", progress}});
     }},
    {"recording",
     [](test::FakePanelModel& model) {
       model.set("menuSummary", upToDate);
       model.set("snapshot", lastSyncToday());
       model.setRecorder(
           "text", QVariantMap{{"time", "12:34"}, {"paused", false}, {"video", "Screen"}, {"saving", false}});
       model.setRecorder("level", 0.6);
     }},
    {"warnings",
     [](test::FakePanelModel& model) {
       model.addWarning("plaudSessionExpired",
                        "The Plaud session expired; log in again to download new recordings.", "logIn", true);
       model.addWarning("keyMissing", "No OpenAI API key is stored.", "addKey", false, "openai");
       model.set("menuSummary", QVariantMap{{"state", "attention"},
                                            {"headline", "1 thing needs you"},
                                            {"detail", upToDate["detail"]},
                                            {"progress", QVariant()}});
       model.set("snapshot", lastSyncToday());
       model.set("message", "The storage refused the access key.");
       model.set("status", QVariantMap{{"menuTitle", "Version 1.4.0 is available\u2026"}});
     }},
};

// Screenshots of the panel in each state and appearance, kept for a person
// to look at: <build>/artefacts/panel-<state>-<appearance>.png.
TEST(PanelWindowTest, ScreenshotsOfEachStateInBothAppearances) {
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  for (const bool dark : {false, true}) {
    std::optional<test::FakeSettingsPortal> portal;
    if (dark) portal.emplace(1);
    const QColor background(dark ? "#1E1E20" : "#FFFFFF");
    for (const auto& [name, make] : states) {
      SCOPED_TRACE(testing::Message() << name << (dark ? " dark" : " light"));
      PanelWindow panel;
      make(panel.model());
      panel.show();
      EXPECT_TRUE(QTest::qWaitFor([&] { return panel.window().color() == background; }));
      // Wrapped texts settle their heights over a few layout passes; the
      // picture is that of a frame drawn after them.
      QTest::qWait(200);
      QSignalSpy frames(&panel.window(), &QQuickWindow::frameSwapped);
      panel.window().update();
      EXPECT_TRUE(frames.wait(2000));
      const auto image = panel.window().grabWindow();
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width(), 300);
      EXPECT_EQ(image.pixelColor(2, 2), background);
      const auto path = QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/panel-%1-%2.png")
                            .arg(QString::fromLatin1(name), dark ? "dark" : "light");
      EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
  }
}

} // namespace
} // namespace velmora
