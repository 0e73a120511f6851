/*
 * Shows both alerts in one QML scene and drives them by mouse and keyboard. Setting a request
 * property on the root opens the alert bound to it; the alert's signals then either write a call
 * into the fake model or clear the request. The tests therefore judge each step by three things:
 * whether the alert is open, whether the request is null and which calls were written. Shortcuts
 * behind the alerts record keys that were not held back.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

namespace velmora {
namespace {

// Both confirmations over a model that writes down its calls, each bound to
// a request of the scene's own, as the panes and the detail view bind them.
const QByteArray confirmationScene = R"(
Item {
    id: root
    width: 600
    height: 400

    property var retranscribing: null
    property var deleting: null
    // Keys of the view behind the alerts, as the detail view and the
    // settings pane bind them.
    property var behind: []
    Shortcut { sequence: "Escape"; onActivated: root.behind = root.behind.concat(["Escape"]) }
    Shortcut { sequences: ["Return", "Enter"]; onActivated: root.behind = root.behind.concat(["Return"]) }

    property QtObject fake: QtObject {
        property var calls: []
        function retranscribe(ids) { calls = calls.concat(["retranscribe " + ids.join(",")]) }
        function deleteRecordings(ids) { calls = calls.concat(["deleteRecordings " + ids.join(",")]) }
    }

    RetranscribeConfirmation {
        id: retranscribe
        objectName: "retranscribe"
        request: root.retranscribing
        onConfirmed: root.fake.retranscribe(retranscribe.ids)
        onDismissed: root.retranscribing = null
    }
    DeleteConfirmation {
        id: remove
        objectName: "delete"
        request: root.deleting
        onConfirmed: root.fake.deleteRecordings(remove.ids)
        onDismissed: root.deleting = null
    }
}
)";

// Wraps the scene in the terms of the tests. `which` is a request property of the root
// ("retranscribing", "deleting"), while `name` is the objectName of an alert ("retranscribe",
// "delete"); the two are not interchangeable.
class Confirmations {
public:
  Confirmations() : scene_(confirmationScene, {600, 400}) {}

  void request(const char* which, const QVariantMap& request) {
    scene_.setProperty(which, request);
    scene_.settle();
  }
  QVariant pending(const char* which) const { return scene_.property(which); }
  QStringList calls() const {
    // The fake model is an object held in a property of the root, so its list is read in two
    // steps.
    return scene_.property("fake").value<QObject*>()->property("calls").toStringList();
  }
  // Gives null for an unknown name, and the helpers below use the result unchecked, so the name
  // must be one of the scene's two.
  QObject* alert(const char* name) { return scene_.root()->findChild<QObject*>(name); }
  QString text(const char* name, const char* field) { return alert(name)->property(field).toString(); }
  bool open(const char* name) { return alert(name)->property("isOpen").toBool(); }
  void press(const char* name, const char* button) {
    auto* found = alert(name)->findChild<QQuickItem*>(button);
    // Ends only this helper, not the calling test, which goes on with its next line after the
    // failure.
    ASSERT_NE(found, nullptr);
    scene_.click(found);
  }
  void key(Qt::Key key) {
    QTest::keyClick(&scene_.window(), key);
    scene_.settle();
  }
  void escape() { key(Qt::Key_Escape); }
  QStringList keysBehind() const { return scene_.property("behind").toStringList(); }
  QQuickItem* button(const char* name, const char* button) {
    return alert(name)->findChild<QQuickItem*>(button);
  }

private:
  test::QmlScene scene_;
};

const QVariantMap twoToRetranscribe{{"ids", QStringList{"r1", "r2"}}, {"summary", "2 recordings, 1.5 hours"}};

TEST(ConfirmationTest, TranscribingAgainIsCalledOnlyFromTheConfirmingButton) {
  Confirmations alerts;
  EXPECT_FALSE(alerts.open("retranscribe"));
  alerts.request("retranscribing", twoToRetranscribe);
  ASSERT_TRUE(alerts.open("retranscribe"));
  // The count in the title comes from the two ids, while the summary is handed in ready-made and
  // opens the message.
  EXPECT_EQ(alerts.text("retranscribe", "title"), "Transcribe 2 recordings again?");
  EXPECT_TRUE(alerts.text("retranscribe", "message")
                  .startsWith("2 recordings, 1.5 hours. The current transcripts are overwritten;"));
  EXPECT_EQ(alerts.text("retranscribe", "confirmTitle"), "Transcribe again");

  // Escape and Cancel only clear the request.
  alerts.escape();
  EXPECT_FALSE(alerts.open("retranscribe"));
  EXPECT_TRUE(alerts.pending("retranscribing").isNull());
  alerts.request("retranscribing", twoToRetranscribe);
  alerts.press("retranscribe", "cancel");
  EXPECT_TRUE(alerts.pending("retranscribing").isNull());
  EXPECT_EQ(alerts.calls(), QStringList{});

  // In this scene only onDismissed clears a request, so a confirmed alert has to send that signal
  // as well as onConfirmed. The ids must still be readable when onConfirmed runs, or the call
  // would not name r1 and r2.
  alerts.request("retranscribing", twoToRetranscribe);
  alerts.press("retranscribe", "confirm");
  EXPECT_EQ(alerts.calls(), QStringList{"retranscribe r1,r2"});
  EXPECT_TRUE(alerts.pending("retranscribing").isNull());
  EXPECT_FALSE(alerts.open("retranscribe"));
}

TEST(ConfirmationTest, MovingToTheTrashNamesTheCountAndPlaud) {
  struct Case {
    QStringList ids;
    bool fromPlaud;
    const char* title;
    const char* start;
    bool plaudSentence;
  };
  // The first two cases differ only in fromPlaud, which alone decides about the extra sentence;
  // the third changes the number of ids, and with it the title and the plural at the start of the
  // message.
  for (const auto& [ids, fromPlaud, title, start, plaudSentence] : {
           Case{{"r1"}, false, "Move 1 recording to the Trash?", "Its folder", false},
           Case{{"r1"}, true, "Move 1 recording to the Trash?", "Its folder", true},
           Case{{"r1", "r2"}, true, "Move 2 recordings to the Trash?", "Their folders", true},
       }) {
    SCOPED_TRACE(title);
    // A new scene for each case, so the list of calls starts empty and can be compared as a whole.
    Confirmations alerts;
    alerts.request("deleting", {{"ids", ids}, {"fromPlaud", fromPlaud}});
    ASSERT_TRUE(alerts.open("delete"));
    EXPECT_EQ(alerts.text("delete", "title"), title);
    EXPECT_TRUE(alerts.text("delete", "message").startsWith(start));
    EXPECT_EQ(alerts.text("delete", "message").contains("Nothing changes in Plaud"), plaudSentence);
    alerts.escape();
    EXPECT_TRUE(alerts.pending("deleting").isNull());
    // The same request is set again after Escape, which also shows that a dismissed alert can be
    // reopened with equal content.
    alerts.request("deleting", {{"ids", ids}, {"fromPlaud", fromPlaud}});
    alerts.press("delete", "confirm");
    EXPECT_EQ(alerts.calls(), QStringList{"deleteRecordings " + ids.join(",")});
    EXPECT_TRUE(alerts.pending("deleting").isNull());
  }
}

TEST(ConfirmationTest, ReturnConfirmsTheFocusedButtonAndEscapeCancelsBeforeTheViewBehindSeesThem) {
  struct Case {
    const char* which;
    const char* alert;
    QVariantMap request;
    QString call;
  };
  // Each case pairs a request property with its alert and the one call that confirming must write,
  // so both alerts go through the same key sequence.
  for (const auto& [which, name, request, call] : {
           Case{"retranscribing", "retranscribe", twoToRetranscribe, "retranscribe r1,r2"},
           Case{"deleting",
                "delete",
                {{"ids", QStringList{"r1"}}, {"fromPlaud", false}},
                "deleteRecordings r1"},
       }) {
    SCOPED_TRACE(name);
    Confirmations alerts;
    alerts.request(which, request);
    ASSERT_TRUE(alerts.open(name));
    // The confirming button is the default: it holds the focus.
    EXPECT_TRUE(alerts.button(name, "confirm")->hasActiveFocus());
    alerts.escape();
    EXPECT_FALSE(alerts.open(name));
    EXPECT_TRUE(alerts.pending(which).isNull());

    // Tab moves to Cancel, where Return cancels.
    alerts.request(which, request);
    // Reopening has to put the focus back on the confirming button, since a single Tab from there
    // is expected to reach Cancel.
    alerts.key(Qt::Key_Tab);
    EXPECT_TRUE(alerts.button(name, "cancel")->hasActiveFocus());
    alerts.key(Qt::Key_Return);
    EXPECT_FALSE(alerts.open(name));
    // Still empty after an Escape and a Return on Cancel, so the single call found further down
    // can only come from the last Return.
    EXPECT_EQ(alerts.calls(), QStringList{});

    alerts.request(which, request);
    alerts.key(Qt::Key_Return);
    EXPECT_FALSE(alerts.open(name));
    EXPECT_TRUE(alerts.pending(which).isNull());
    EXPECT_EQ(alerts.calls(), QStringList{call});
    // By now one Escape and two Returns have been pressed with the alert open. The scene has
    // shortcuts for both keys, so an empty list means that the alert kept each of them to itself.
    EXPECT_EQ(alerts.keysBehind(), QStringList{});
  }
}

TEST(ConfirmationTest, BothAlertsPlaceTheirButtonsAlikeAndTheTrashTakesTheDangerColour) {
  Confirmations alerts;
  // Checks one alert's buttons against each other and returns whether the confirming one is on the
  // left. Positions are taken in scene coordinates, so they compare even if the buttons have
  // different parents.
  const auto placement = [&](const char* name) {
    auto* confirm = alerts.button(name, "confirm");
    auto* cancel = alerts.button(name, "cancel");
    const auto confirmAt = confirm->mapToScene({0, 0});
    const auto cancelAt = cancel->mapToScene({0, 0});
    // On one line, of one height, and the confirming button on the same side.
    EXPECT_DOUBLE_EQ(confirmAt.y(), cancelAt.y());
    EXPECT_DOUBLE_EQ(confirm->height(), cancel->height());
    return confirmAt.x() < cancelAt.x();
  };
  const auto fill = [&](const char* name) {
    // The colour is read from the button's child named "fill", not from the button itself.
    return alerts.button(name, "confirm")->findChild<QQuickItem*>("fill")->property("color").value<QColor>();
  };
  alerts.request("retranscribing", twoToRetranscribe);
  // Kept for comparison with the other alert; the test asks only that both agree, not which side
  // it is.
  const bool confirmFirst = placement("retranscribe");
  EXPECT_EQ(fill("retranscribe"), QColor("#0A64D8"));
  // Closes the first alert, so only one is open while the second is measured.
  alerts.escape();
  alerts.request("deleting", {{"ids", QStringList{"r1"}}, {"fromPlaud", false}});
  EXPECT_EQ(placement("delete"), confirmFirst);
  EXPECT_EQ(fill("delete"), QColor("#C0261A"));
}

} // namespace
} // namespace velmora
