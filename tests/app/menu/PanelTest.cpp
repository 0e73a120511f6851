#include "FakePanelScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

namespace velmora {
namespace {

QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

QVariantMap summary(const char* state, const char* headline, const char* detail = "",
                    QVariant progress = {}) {
  return {{"state", state}, {"headline", headline}, {"detail", detail}, {"progress", progress}};
}

QVariantMap progressText(const char* headline, const char* detail, QVariant fraction = {}) {
  return {{"headline", headline}, {"detail", detail}, {"fraction", fraction}};
}

QVariantMap snapshot(QDateTime takenAt, std::optional<QDateTime> lastRunFinishedAt) {
  QVariantMap result{{"takenAt", takenAt}, {"lastRun", QVariant()}};
  if (lastRunFinishedAt) result["lastRun"] = QVariantMap{{"finishedAt", *lastRunFinishedAt}};
  return result;
}

// The panel's content in a window of its own, reading the fake model.
class Panel : public test::FakePanelScene {
public:
  Panel() : FakePanelScene("MenuView {}", {300, 800}) {}

  void warn(const QString& kind, const QString& text, const QString& action, bool needsAttention,
            const QString& provider = {}) {
    model().addWarning(kind, text, action, needsAttention, provider);
    scene().settle();
  }
  double top(const char* name) { return item(name)->mapToScene({0, 0}).y(); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
};

TEST(PanelTest, WithoutErrorOrWarningsThePanelStartsWithTheRecordingSection) {
  Panel panel;
  EXPECT_FALSE(panel.item("configError")->isVisible());
  EXPECT_FALSE(panel.item("configErrorDivider")->isVisible());
  EXPECT_FALSE(panel.item("warningsDivider")->isVisible());
  EXPECT_DOUBLE_EQ(panel.top("recordingSection"), 12);
  EXPECT_DOUBLE_EQ(panel.scene().root()->width(), 300);
}

TEST(PanelTest, TheSettingsErrorComesFirstThenTheWarningsEachWithItsDivider) {
  Panel panel;
  panel.set("configError", "The settings cannot be read: unknown key \"intervl\"");
  panel.warn("plaudSessionExpired", "The Plaud session expired", "logIn", true);
  panel.warn("notificationsOff", "Notifications are off", "openNotificationSettings", false);
  EXPECT_EQ(panel.text("configError"), "The settings cannot be read: unknown key \"intervl\"");
  const char* order[] = {"configError", "configErrorDivider", "warning0",
                         "warning1",    "warningsDivider",    "recordingSection"};
  for (std::size_t index = 1; index < std::size(order); ++index) {
    SCOPED_TRACE(order[index]);
    EXPECT_TRUE(panel.item(order[index])->isVisible());
    EXPECT_LT(panel.top(order[index - 1]), panel.top(order[index]));
  }
  EXPECT_EQ(panel.item("warning0")->property("text").toString(), "The Plaud session expired");
  EXPECT_TRUE(panel.item("warning0")->property("needsAttention").toBool());
}

TEST(PanelTest, TheHeaderTellsTheStateAndTheLastSync) {
  struct Case {
    const char* state;
    QColor dot;
  };
  // The light appearance's colours.
  for (const auto& [state, dot] : {Case{"busy", QColor("#0A64D8")}, Case{"attention", QColor("#A84A00")},
                                   Case{"upToDate", QColor("#1A7F37")}, Case{"noSync", QColor("#5C5C63")},
                                   Case{"reading", QColor("#5C5C63")}}) {
    SCOPED_TRACE(state);
    Panel panel;
    panel.set("menuSummary", summary(state, "Some headline"));
    EXPECT_EQ(panel.item("stateDot")->property("color").value<QColor>(), dot);
    EXPECT_EQ(panel.text("headline"), "Some headline");
  }

  Panel panel;
  // No snapshot, then a snapshot without a last run: only the dot and the headline.
  EXPECT_FALSE(panel.item("lastSync")->isVisible());
  panel.set("snapshot", snapshot(at("2001-03-25T12:00:00Z"), std::nullopt));
  EXPECT_FALSE(panel.item("lastSync")->isVisible());
  // Judged against the time the snapshot was taken, years before the clock
  // of the machine that runs the test.
  panel.set("snapshot", snapshot(at("2001-03-25T12:00:00Z"), at("2001-03-24T12:00:00Z")));
  EXPECT_TRUE(panel.item("lastSync")->isVisible());
  EXPECT_TRUE(panel.text("lastSync").startsWith("yesterday ")) << panel.text("lastSync").toStdString();
  panel.set("snapshot", snapshot(at("2001-03-25T12:00:00Z"), at("2001-03-25T11:00:00Z")));
  EXPECT_TRUE(panel.text("lastSync").startsWith("today ")) << panel.text("lastSync").toStdString();
}

TEST(PanelTest, TheRunningJobsProgressDetailAndMessage) {
  Panel panel;
  panel.set("menuSummary", summary("upToDate", "Up to date", "12 recordings"));
  EXPECT_FALSE(panel.item("jobProgress")->isVisible());
  EXPECT_TRUE(panel.item("summaryDetail")->isVisible());
  EXPECT_EQ(panel.text("summaryDetail"), "12 recordings");
  EXPECT_FALSE(panel.item("message")->isVisible());

  panel.set("running", "sync");
  panel.set("menuSummary", summary("busy", "Transcribing \u201cPlanning\u201d", "12 recordings",
                                   progressText("Transcribing \u201cPlanning\u201d", "3 of 7", 0.4)));
  panel.set("message", "The storage refused the key");
  auto* progress = panel.item("jobProgress");
  EXPECT_TRUE(progress->isVisible());
  // The header already shows the headline.
  EXPECT_FALSE(progress->property("showHeadline").toBool());
  EXPECT_TRUE(panel.item("bar")->isVisible());
  EXPECT_EQ(panel.item("bar")->opacity(), 1);
  EXPECT_EQ(progress->property("detail").toString(), "3 of 7");
  EXPECT_TRUE(panel.item("message")->isVisible());
  EXPECT_EQ(panel.text("message"), "The storage refused the key");
  EXPECT_LT(panel.top("jobProgress"), panel.top("summaryDetail"));
  EXPECT_LT(panel.top("summaryDetail"), panel.top("message"));
  EXPECT_LT(panel.top("message"), panel.top("syncButton"));

  // Without a fraction no bar, though its place is kept; the stop button of
  // a sync asks for a stop.
  panel.set("menuSummary", summary("busy", "Syncing\u2026", "", progressText("Syncing\u2026", "")));
  EXPECT_EQ(panel.item("bar")->opacity(), 0);
  panel.scene().click(panel.item("stop"));
  EXPECT_EQ(panel.model().calls(), QStringList{"stopJob sync"});
  panel.set("stopPending", true);
  EXPECT_FALSE(panel.item("stop")->isEnabled());
}

TEST(PanelTest, TheSyncButtonAndTheLoginsCancelFollowTheRunningJob) {
  enum class Sync { enabled, disabled, spinner };
  struct Case {
    const char* running;
    bool coordinator;
    Sync sync;
    bool cancel;
  };
  for (const auto& [running, coordinator, sync, cancel] : {
           Case{"", true, Sync::enabled, false},
           Case{"", false, Sync::disabled, false},
           Case{"login", true, Sync::disabled, true},
           Case{"sync", true, Sync::spinner, false},
           Case{"fullCheck", true, Sync::disabled, false},
       }) {
    SCOPED_TRACE(testing::Message() << running << " " << coordinator);
    Panel panel;
    panel.set("running", running);
    panel.set("coordinator", coordinator);
    auto* button = panel.item("syncButton");
    EXPECT_EQ(button->isEnabled(), sync == Sync::enabled);
    EXPECT_EQ(panel.item("syncSpinner")->isVisible(), sync == Sync::spinner);
    EXPECT_EQ(button->property("text").toString(), sync == Sync::spinner ? "" : "Sync now");
    EXPECT_DOUBLE_EQ(button->width(), 276);
    EXPECT_EQ(panel.item("cancelLogin")->isVisible(), cancel);
    if (cancel) {
      EXPECT_LT(panel.top("cancelLogin"), panel.top("syncButton"));
    }
  }
}

TEST(PanelTest, EachControlReachesTheModel) {
  struct Case {
    const char* control;
    const char* running;
    QStringList calls;
  };
  const Case cases[] = {
      {"syncButton", "", {"syncNow"}},         {"cancelLogin", "login", {"cancelJob login"}},
      {"openWindowRow", "", {"openMain "}},    {"openArchiveRow", "", {"openArchive"}},
      {"updateRow", "", {"openDownloadPage"}},
  };
  for (const auto& [control, running, calls] : cases) {
    SCOPED_TRACE(control);
    Panel panel;
    panel.set("running", running);
    panel.set("status", QVariantMap{{"menuTitle", "Version 1.4.0 is available\u2026"}});
    panel.scene().click(panel.item(control));
    EXPECT_EQ(panel.model().calls(), calls);
  }

  Panel panel;
  QSignalSpy quit(&panel.scene().engine(), &QQmlEngine::quit);
  panel.scene().click(panel.item("quitRow"));
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(panel.model().calls().isEmpty());
}

TEST(PanelTest, TheWarningRowsControlsReachTheModel) {
  struct Case {
    const char* kind;
    const char* action;
    const char* provider;
    QStringList calls;
  };
  for (const auto& [kind, action, provider, calls] : {
           Case{"plaudSessionExpired", "logIn", "", {"logIn"}},
           Case{"lastRunFailed", "syncNow", "", {"syncNow"}},
           Case{"recordingsFailed", "retry", "", {"retryFailed"}},
           Case{"keyRejected", "changeKey", "openai", {"openKeys openai true"}},
           Case{"storageKeyRejected", "changeStorageKey", "", {"openStorageKey true"}},
           Case{"keyMissing", "addKey", "anthropic", {"openMain settings"}},
           Case{"notificationsOff", "openNotificationSettings", "", {"openNotificationSettings"}},
           Case{"screenRefused", "openPrivacySettings", "", {"openPrivacySettings screen"}},
       }) {
    SCOPED_TRACE(action);
    Panel panel;
    panel.warn(kind, "Something needs you", action, true, provider);
    auto* row = panel.item("warning0");
    auto* jobButton = row->findChild<QQuickItem*>("jobButton");
    auto* control = jobButton->isVisible() ? jobButton->findChild<QQuickItem*>("button")
                                           : row->findChild<QQuickItem*>("plainButton");
    panel.scene().click(control);
    EXPECT_EQ(panel.model().calls(), calls);
    if (QString(action) == "addKey") {
      EXPECT_EQ(panel.model().object()->property("keyFieldRequest").toString(), "anthropic");
    }
  }
}

TEST(PanelTest, TheUpdateRowOnlyForAVersionThatCanBeInstalled) {
  Panel panel;
  EXPECT_FALSE(panel.item("updateRow")->isVisible());
  panel.set("status", QVariantMap{{"menuTitle", ""}});
  EXPECT_FALSE(panel.item("updateRow")->isVisible());
  panel.set("status", QVariantMap{{"menuTitle", "Version 1.4.0 is available\u2026"}});
  EXPECT_TRUE(panel.item("updateRow")->isVisible());
  EXPECT_EQ(panel.item("updateRow")->property("title").toString(), "Version 1.4.0 is available\u2026");
  EXPECT_LT(panel.top("updateRow"), panel.top("openWindowRow"));
}

TEST(PanelTest, OpenArchiveWaitsForAConfiguration) {
  Panel panel;
  panel.set("config", QVariant());
  auto* row = panel.item("openArchiveRow");
  EXPECT_FALSE(row->isEnabled());
  EXPECT_DOUBLE_EQ(row->opacity(), 0.45);
  QTest::mouseMove(&panel.scene().window(), panel.scene().centre(row));
  panel.scene().settle();
  EXPECT_EQ(row->findChild<QQuickItem*>("fill")->property("color").value<QColor>().alpha(), 0);
  panel.scene().click(row);
  EXPECT_TRUE(panel.model().calls().isEmpty());

  // An enabled row shows the faint fill under the pointer.
  auto* open = panel.item("openWindowRow");
  QTest::mouseMove(&panel.scene().window(), panel.scene().centre(open));
  panel.scene().settle();
  EXPECT_GT(open->findChild<QQuickItem*>("fill")->property("color").value<QColor>().alpha(), 0);
}

TEST(PanelTest, RowsShowTheirShortcutsAndTheKeysAct) {
  Panel panel;
  EXPECT_EQ(panel.item("openWindowRow")->findChild<QQuickItem*>("shortcut")->property("text").toString(),
            "Ctrl+O");
  EXPECT_EQ(panel.item("quitRow")->findChild<QQuickItem*>("shortcut")->property("text").toString(), "Ctrl+Q");
  EXPECT_FALSE(panel.item("openArchiveRow")->findChild<QQuickItem*>("shortcut")->isVisible());

  auto& window = panel.scene().window();
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy quit(&panel.scene().engine(), &QQmlEngine::quit);
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  panel.scene().settle();
  EXPECT_EQ(panel.model().calls(), QStringList{"openMain "});
  EXPECT_EQ(quit.count(), 1);
}

TEST(PanelTest, TextsFromTheArchiveAndTheServicesAreNeverMarkup) {
  Panel panel;
  const QString markup = "<b>bold</b> &amp; <i>more</i>";
  panel.set("configError", markup);
  panel.set("message", markup);
  panel.set("menuSummary", summary("busy", "<b>headline</b>", "<i>detail</i>",
                                   progressText("<b>headline</b>", "<i>step</i>", 0.5)));
  panel.set("running", "sync");
  panel.set("snapshot", snapshot(at("2001-03-25T12:00:00Z"), at("2001-03-25T11:00:00Z")));
  panel.set("status", QVariantMap{{"menuTitle", markup}});
  panel.model().setRecorder("message", markup);
  panel.warn("lastRunFailed", markup, "none", false);
  panel.scene().settle();

  // Every text item of the panel, whatever it shows, is plain text.
  int texts = 0;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->inherits("QQuickText")) {
      ++texts;
      EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->property("text").toString().toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  visit(panel.scene().root());
  EXPECT_GT(texts, 15);
  EXPECT_EQ(panel.text("configError"), markup);
}

} // namespace
} // namespace velmora
