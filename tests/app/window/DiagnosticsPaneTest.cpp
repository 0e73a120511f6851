#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

namespace velmora {
namespace {

// The pane over models that have only what it reads and calls: the status
// and the checks, which write their calls down in one list.
const QByteArray paneScene = R"(
Item {
    id: root
    width: 700
    height: 600

    property QtObject checks: QtObject {
        property var checks: []
        property bool running: false
        function run() { root.fake.calls = root.fake.calls.concat(["runDiagnostics"]) }
    }
    property QtObject fake: QtObject {
        property bool coordinator: true
        property string running: ""
        property string message: ""
        property var snapshot: null
        property QtObject services: QtObject { property bool developerModeByEnvironment: false }
        property var calls: []
        function fullCheck() { calls = calls.concat(["fullCheck"]) }
    }

    DiagnosticsPane {
        anchors.fill: parent
        status: root.fake
        diagnostics: root.checks
        services: root.fake.services
    }
}
)";

QVariantMap check(bool ok, const char* message) {
  return {{"kind", "archive"}, {"ok", ok}, {"message", message}};
}

class Pane {
public:
  Pane() : scene_(paneScene, {700, 600}) {}

  void set(const char* name, const QVariant& value) {
    fake()->setProperty(name, value);
    scene_.settle();
  }
  void setChecks(const char* name, const QVariant& value) {
    scene_.property("checks").value<QObject*>()->setProperty(name, value);
    scene_.settle();
  }
  QStringList calls() const { return fake()->property("calls").toStringList(); }
  QObject* fake() const { return scene_.property("fake").value<QObject*>(); }
  test::QmlScene& scene() { return scene_; }
  QQuickItem* item(const QString& name) { return scene_.item(name); }
  QString text(const QString& name) { return item(name)->property("text").toString(); }
  bool shows(const QString& name) { return item(name)->isVisible(); }
  // Clicks in quick succession on the list's heading; a pause before them
  // ends any earlier run of clicks. (QTest spaces its clicks so that they
  // never count as one run.)
  void tapHeading(int times) {
    clock_ += 10000;
    const QPointF at = scene_.centre(item("checksHeading"));
    for (int tap = 0; tap < times; ++tap) {
      for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        event.setTimestamp(clock_ += 20);
        QCoreApplication::sendEvent(&scene_.window(), &event);
      }
    }
    scene_.settle();
  }

private:
  test::QmlScene scene_;
  quint64 clock_ = 1000000;
};

TEST(DiagnosticsPaneTest, ChecksRunWhenShownAndTheListSaysWhatItHas) {
  Pane pane;
  EXPECT_EQ(pane.calls(), QStringList{"runDiagnostics"});
  EXPECT_EQ(pane.text("placeholder"), "No checks yet");
  EXPECT_TRUE(pane.shows("runAgain"));

  pane.setChecks("running", true);
  EXPECT_EQ(pane.text("placeholder"), "Reading\u2026");
  EXPECT_FALSE(pane.shows("runAgain"));
  EXPECT_TRUE(pane.shows("runningSpinner"));

  const auto longMessage = QString("The archive folder cannot be written: ").repeated(8);
  pane.setChecks("checks", QVariantList{check(true, "Plaud answers"), check(false, longMessage.toUtf8())});
  // During a later run the rows stay.
  EXPECT_FALSE(pane.shows("placeholder"));
  EXPECT_FALSE(pane.item("check_0")->findChild<QQuickItem*>("separator")->isVisible());
  EXPECT_TRUE(pane.item("check_1")->findChild<QQuickItem*>("separator")->isVisible());
  EXPECT_EQ(pane.item("check_0")->findChild<QQuickItem*>("statusIcon")->property("icon"), "check");
  auto* failed = pane.item("check_1");
  EXPECT_EQ(failed->findChild<QQuickItem*>("statusIcon")->property("icon"), "cross");
  // The long sentence wraps; the icon stays at the top.
  auto* message = failed->findChild<QQuickItem*>("message");
  EXPECT_GT(message->property("lineCount").toInt(), 1);
  EXPECT_LT(failed->findChild<QQuickItem*>("statusIcon")->y(), message->y() + 4);

  pane.setChecks("running", false);
  pane.scene().click(pane.item("runAgain"));
  pane.scene().click(pane.item("fullCheck")->findChild<QQuickItem*>("button"));
  EXPECT_EQ(pane.calls(), (QStringList{"runDiagnostics", "runDiagnostics", "fullCheck"}));
}

TEST(DiagnosticsPaneTest, TheLogCommandIsCopiedAndTheLabelStays) {
  Pane pane;
  QGuiApplication::clipboard()->setText("something else");
  pane.scene().click(pane.item("copyLogCommand"));
  const auto copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("journalctl")) << copied.toStdString();
  EXPECT_EQ(pane.text("copyLogCommand"), "Copied");

  QGuiApplication::clipboard()->clear();
  pane.scene().click(pane.item("copyLogCommand"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
  EXPECT_EQ(pane.text("copyLogCommand"), "Copied");
}

TEST(DiagnosticsPaneTest, ATripleClickOnTheHeadingFlipsTheDeveloperSection) {
  Pane pane;
  EXPECT_FALSE(pane.item("developerBox")->isVisible());
  pane.tapHeading(1);
  pane.tapHeading(2);
  EXPECT_FALSE(pane.item("developerBox")->isVisible());
  pane.tapHeading(3);
  EXPECT_TRUE(pane.item("developerBox")->isVisible());
  pane.tapHeading(3);
  EXPECT_FALSE(pane.item("developerBox")->isVisible());

  // Developer mode in the environment keeps it open.
  pane.fake()->property("services").value<QObject*>()->setProperty("developerModeByEnvironment", true);
  pane.scene().settle();
  EXPECT_TRUE(pane.item("developerBox")->isVisible());
  pane.tapHeading(3);
  EXPECT_TRUE(pane.item("developerBox")->isVisible());
}

TEST(DiagnosticsPaneTest, AFullCheckShowsItsOutcomeWhenItEnds) {
  Pane pane;
  EXPECT_FALSE(pane.shows("fullCheckOutcome"));
  pane.set("running", "fullCheck");
  EXPECT_FALSE(pane.shows("fullCheckOutcome"));
  pane.set("running", "");
  // The status is read again after the job.
  pane.set("snapshot", QVariantMap{{"lastRun", QVariantMap{{"outcomeText", "All recordings are fine"}}}});
  ASSERT_TRUE(pane.shows("fullCheckOutcome"));
  EXPECT_EQ(pane.text("fullCheckOutcome"), "Last run: All recordings are fine");
  // A problem of the job is told instead.
  pane.set("message", "The archive folder cannot be read");
  EXPECT_EQ(pane.text("fullCheckOutcome"), "The archive folder cannot be read");
  // Another job leaves the outcome; a new check clears it.
  pane.set("running", "sync");
  pane.set("running", "");
  EXPECT_TRUE(pane.shows("fullCheckOutcome"));
  pane.set("running", "fullCheck");
  EXPECT_FALSE(pane.shows("fullCheckOutcome"));
}

} // namespace
} // namespace velmora
