/*
 * Checks the warning row on its own: which control it shows for an action, what a click on it asks
 * for, when it is hidden or disabled, and how icon and text are laid out. Each test builds a row
 * from a snippet of QML properties, and every signal handler of that row appends a line to the
 * list `calls`. A test then finds the visible control, clicks it and compares the list. Some tests
 * change a property of the live scene afterwards, to see that the row follows it without being
 * built again.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

namespace velmora {
namespace {

// A warning row whose calls are written down in order, as the application
// model would receive them.
test::QmlScene rowScene(const QByteArray& properties) {
  // The snippet is pasted unchanged into the body of the row, after the handlers. It must
  // therefore be valid QML there: properties on one line need a semicolon between them, which is
  // why the callers end their own prefix with "; ".
  return test::QmlScene(
      "WarningRow {\n"
      "    width: 300\n"
      "    property var calls: []\n"
      "    function record(call) { calls = calls.concat([call]) }\n"
      "    onLogIn: record(\"logIn\")\n"
      "    onSyncNow: record(\"syncNow\")\n"
      "    onRetryFailed: record(\"retryFailed\")\n"
      "    onOpenMain: (pane) => record(\"openMain \" + pane)\n"
      "    onOpenKeys: (provider, edit) => record(\"openKeys \" + provider + \" \" + edit)\n"
      "    onOpenStorageKey: (edit) => record(\"openStorageKey \" + edit)\n"
      "    onOpenNotificationSettings: record(\"openNotificationSettings\")\n"
      "    onOpenPrivacySettings: (permission) => record(\"openPrivacySettings \" + permission)\n" +
      properties + "\n}");
}

QStringList calls(test::QmlScene& scene) { return scene.property("calls").toStringList(); }

// The control shown: the job button or the plain button; none when neither is.
QQuickItem* control(test::QmlScene& scene) {
  // The job button is a wrapper: the item inside it named "button" carries the title and the
  // enabled state, so that one is returned. The plain button is itself the control.
  if (scene.item("jobButton")->isVisible()) return scene.item("jobButton")->findChild<QQuickItem*>("button");
  if (scene.item("plainButton")->isVisible()) return scene.item("plainButton");
  return nullptr;
}

QString title(QQuickItem* control) { return control->property("text").toString(); }

TEST(WarningRowTest, EachActionHasItsControlAndReachesTheModel) {
  // `jobButton` tells which of the two controls must be the visible one, and `calls` is the
  // complete list expected after a single click.
  struct Case {
    const char* properties;
    const char* title;
    bool jobButton;
    QStringList calls;
  };
  const Case cases[] = {
      {R"(action: "logIn")", "Log in", true, {"logIn"}},
      {R"(action: "syncNow")", "Sync now", true, {"syncNow"}},
      {R"(action: "retry")", "Retry", true, {"retryFailed"}},
      {R"(action: "diagnostics")", "Diagnostics", false, {"openMain diagnostics"}},
      {R"(action: "changeKey"; provider: "openai")", "Change\u2026", false, {"openKeys openai true"}},
      {R"(action: "changeStorageKey")", "Change\u2026", false, {"openStorageKey true"}},
      {R"(action: "addKey"; provider: "anthropic")", "Add key\u2026", false, {"openKeys anthropic false"}},
      {R"(action: "openSettings")", "Settings", false, {"openMain settings"}},
      {R"(action: "downloadSpeechModel")", "Download\u2026", false, {"openMain settings"}},
      {R"(action: "openNotificationSettings")", "Open System Settings", false, {"openNotificationSettings"}},
      {R"(action: "openPrivacySettings"; kind: "screenRefused")",
       "Open System Settings",
       false,
       {"openPrivacySettings screen"}},
      {R"(action: "openPrivacySettings"; kind: "microphoneRefused")",
       "Open System Settings",
       false,
       {"openPrivacySettings microphone"}},
      {R"(action: "openPrivacySettings"; kind: "systemAudioRefused")",
       "Open System Settings",
       false,
       {"openPrivacySettings systemAudio"}},
      // Without a provider, or for a kind that names no permission, the button does nothing.
      {R"(action: "changeKey")", "Change\u2026", false, {}},
      {R"(action: "addKey")", "Add key\u2026", false, {}},
      {R"(action: "openPrivacySettings"; kind: "lastRunFailed")", "Open System Settings", false, {}},
  };
  for (const auto& [properties, expectedTitle, jobButton, expectedCalls] : cases) {
    SCOPED_TRACE(properties);
    auto scene = rowScene(QByteArray("text: \"Something needs you\"; ") + properties);
    auto* shown = control(scene);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(scene.item("jobButton")->isVisible(), jobButton);
    EXPECT_EQ(title(shown), QString::fromUtf8(expectedTitle));
    scene.click(shown);
    // The whole list is compared, so a click that reported twice, or reached a second handler as
    // well, fails too. For the last three cases it must stay empty although the button is shown.
    EXPECT_EQ(calls(scene), expectedCalls);
  }
}

TEST(WarningRowTest, TheIconSaysWhetherTheWarningAsksForTheUser) {
  auto scene = rowScene(R"(text: "Transcription is paused"; needsAttention: true)");
  auto* icon = scene.item("icon");
  EXPECT_EQ(icon->property("icon").toString(), "warning");
  EXPECT_EQ(icon->property("color").value<QColor>(), QColor("#A84A00"));
  // Changed on the live row: icon name and colour must both follow the flag, not just take its
  // value at creation.
  scene.setProperty("needsAttention", false);
  EXPECT_EQ(icon->property("icon").toString(), "info");
  EXPECT_EQ(icon->property("color").value<QColor>(), QColor("#5C5C63"));
}

TEST(WarningRowTest, NoLogInWhileTheLoginRuns) {
  auto scene = rowScene(R"(text: "The Plaud session expired"; action: "logIn"; runningKind: "login")");
  // The job that is running is the very one the button would start, so the control goes away
  // altogether instead of being disabled.
  EXPECT_EQ(control(scene), nullptr);
  scene.setProperty("runningKind", "");
  ASSERT_NE(control(scene), nullptr);
  EXPECT_TRUE(control(scene)->isEnabled());
  // Another job leaves the control there, disabled.
  scene.setProperty("runningKind", "sync");
  // The control is looked up again after each change, because which item is visible, if any,
  // depends on the running job.
  ASSERT_NE(control(scene), nullptr);
  EXPECT_FALSE(control(scene)->isEnabled());
}

TEST(WarningRowTest, ChangeButtonsWaitForTheRunningJob) {
  struct Case {
    const char* properties;
    bool enabledWhileBusy;
  };
  // The key cases that need a provider name one. Without it a click does nothing even on an
  // enabled button, and the empty list below would prove nothing.
  for (const auto& [properties, enabledWhileBusy] : {
           Case{R"(action: "changeKey"; provider: "openai")", false},
           Case{R"(action: "changeStorageKey")", false},
           Case{R"(action: "addKey"; provider: "openai")", true},
           Case{R"(action: "diagnostics")", true},
           Case{R"(action: "openSettings")", true},
       }) {
    SCOPED_TRACE(properties);
    auto scene =
        rowScene(QByteArray("text: \"The key was refused\"; runningKind: \"transcription\"; ") + properties);
    auto* button = control(scene);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), enabledWhileBusy);
    EXPECT_DOUBLE_EQ(button->opacity(), enabledWhileBusy ? 1 : 0.45);
    scene.click(button);
    // The click is sent in either case. For "changeStorageKey" the button is disabled and the list
    // must be empty; for "diagnostics" it is enabled and the list must hold a call.
    EXPECT_EQ(calls(scene).isEmpty(), !enabledWhileBusy);
  }
}

TEST(WarningRowTest, ALongTextWrapsInFullBesideTheIconAndTheControl) {
  auto scene = rowScene(R"(
    text: "3 recordings could not be transcribed because the service refused them; they are tried again at the next sync."
    action: "retry")");
  auto* text = scene.item("text");
  // At least three lines in a row 300 wide, so the checks on the tops below are made with a text
  // clearly taller than one line.
  EXPECT_GT(text->property("lineCount").toInt(), 2);
  EXPECT_FALSE(text->property("truncated").toBool());
  // Icon, text and control keep to the top of the row.
  EXPECT_DOUBLE_EQ(scene.item("icon")->y(), 2);
  EXPECT_DOUBLE_EQ(text->y(), 1);
  EXPECT_DOUBLE_EQ(scene.item("jobButton")->y(), 0);
  // The row has to grow with its text: a fixed height of up to 39 would fail.
  EXPECT_GT(scene.root()->height(), 3 * 13);
}

TEST(WarningRowTest, WithoutAnActionTheTextTakesTheWidth) {
  auto scene = rowScene(R"(text: "Storage is copying 3 recordings")");
  EXPECT_EQ(control(scene), nullptr);
  // The row is 300 wide, so 276 are left for the text; room still kept for the absent control
  // would make it narrower.
  EXPECT_DOUBLE_EQ(scene.item("text")->width(), 300 - 16 - 8);
}

TEST(WarningRowTest, TheTextIsShownAsItStandsNeverAsMarkup) {
  auto scene = rowScene(R"(text: "<b>Key</b> rejected")");
  auto* text = scene.item("text");
  test::QmlScene plain(R"(Text { font: Theme.body; text: "Key rejected" })");
  // Shown literally, the text carries the seven extra characters of its two tags. Read as markup
  // it would be about as wide as the plain "Key rejected", so a margin of 20 tells the two apart.
  EXPECT_GT(text->property("contentWidth").toDouble(),
            plain.root()->property("contentWidth").toDouble() + 20);
}

} // namespace
} // namespace velmora
