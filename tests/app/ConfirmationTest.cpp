/*
 * Drives the two confirmation dialogs through a small QML scene and checks what reaches the model.
 * A request set on the scene opens its dialog; Escape, Cancel or the confirming button then
 * dismisses it, which sets the request back to null. The scene's fake model appends each call to a
 * list as text, so a test can compare the exact calls and their order. A helper class hides the
 * scene behind requests, key presses and button clicks.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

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

    property QtObject fake: QtObject {
        property var calls: []
        function retranscribe(ids) { calls = calls.concat(["retranscribe " + ids.join(",")]) }
        function deleteRecordings(ids) { calls = calls.concat(["deleteRecordings " + ids.join(",")]) }
    }

    RetranscribeConfirmation {
        objectName: "retranscribe"
        model: root.fake
        request: root.retranscribing
        onDismissed: root.retranscribing = null
    }
    DeleteConfirmation {
        objectName: "delete"
        model: root.fake
        request: root.deleting
        onDismissed: root.deleting = null
    }
}
)";

// Two kinds of name are used here: `request` and `pending` take a property of the scene's root,
// such as "deleting", while the other lookups take a dialog's object name, such as "delete".
class Confirmations {
public:
  Confirmations() : scene_(confirmationScene, {600, 400}) {}

  // Settling afterwards lets the bindings open the dialog before the test looks at it.
  void request(const char* which, const QVariantMap& request) {
    scene_.setProperty(which, request);
    scene_.settle();
  }
  // Null once the dialog has been dismissed.
  QVariant pending(const char* which) const { return scene_.property(which); }
  QStringList calls() const {
    return scene_.property("fake").value<QObject*>()->property("calls").toStringList();
  }
  QObject* alert(const char* name) { return scene_.root()->findChild<QObject*>(name); }
  QString text(const char* name, const char* field) { return alert(name)->property(field).toString(); }
  bool open(const char* name) { return alert(name)->property("isOpen").toBool(); }
  void press(const char* name, const char* button) {
    auto* found = alert(name)->findChild<QQuickItem*>(button);
    // A failed assertion leaves only this helper, not the calling test, but it prevents a click on
    // a null item.
    ASSERT_NE(found, nullptr);
    scene_.click(found);
  }
  void escape() {
    // Sent to the window rather than to the dialog, so it takes the route of a real key press.
    QTest::keyClick(&scene_.window(), Qt::Key_Escape);
    scene_.settle();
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
  EXPECT_EQ(alerts.text("retranscribe", "title"), "Transcribe 2 recordings again?");
  // The message opens with the request's summary word for word; only its beginning is compared.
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

  // Each dismissal clears the request, so it has to be set again to reopen the dialog.
  alerts.request("retranscribing", twoToRetranscribe);
  alerts.press("retranscribe", "confirm");
  // One call carries both ids, joined by the fake with a comma.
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
    // Whether the message should say that nothing changes in Plaud.
    bool plaudSentence;
  };
  // The first two cases differ only in `fromPlaud`, which isolates the extra sentence; the third
  // has two ids and so checks the plural title and message.
  for (const auto& [ids, fromPlaud, title, start, plaudSentence] : {
           Case{{"r1"}, false, "Move 1 recording to the Trash?", "Its folder", false},
           Case{{"r1"}, true, "Move 1 recording to the Trash?", "Its folder", true},
           Case{{"r1", "r2"}, true, "Move 2 recordings to the Trash?", "Their folders", true},
       }) {
    SCOPED_TRACE(title);
    // A new scene for each case starts with an empty call list.
    Confirmations alerts;
    alerts.request("deleting", {{"ids", ids}, {"fromPlaud", fromPlaud}});
    ASSERT_TRUE(alerts.open("delete"));
    EXPECT_EQ(alerts.text("delete", "title"), title);
    EXPECT_TRUE(alerts.text("delete", "message").startsWith(start));
    EXPECT_EQ(alerts.text("delete", "message").contains("Nothing changes in Plaud"), plaudSentence);
    alerts.escape();
    EXPECT_TRUE(alerts.pending("deleting").isNull());
    alerts.request("deleting", {{"ids", ids}, {"fromPlaud", fromPlaud}});
    alerts.press("delete", "confirm");
    // A list of exactly one call also shows that the earlier Escape did not delete anything.
    EXPECT_EQ(alerts.calls(), QStringList{"deleteRecordings " + ids.join(",")});
    EXPECT_TRUE(alerts.pending("deleting").isNull());
  }
}

} // namespace
} // namespace velmora
