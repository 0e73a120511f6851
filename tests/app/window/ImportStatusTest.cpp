/*
 * Shows the import status and the drop area in a small QML scene over a fake model, and checks
 * what is visible and which calls come back. A test sets properties on the fake, lets the scene
 * settle and reads the items by their object names. In the other direction, clicks and drops reach
 * the fake's functions, which append to its list of calls. Drags are sent to the window as Qt
 * events, so they take the same path through the drop area as real ones.
 */
#include "QmlScene.h"

#include "app/model/ProgressView.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace velmora {
namespace {

// The import status and the drop area over a model that has only what they
// read and call, and writes down the calls.
const QByteArray statusScene = R"(
Item {
    id: root
    width: 300
    height: 200

    property QtObject fake: QtObject {
        property ProgressView importProgress: null
        property string importNote: ""
        property bool coordinator: true
        property var calls: []
        function cancelImport() { calls = calls.concat(["cancelImport"]) }
        function importAudio(urls) {
            calls = calls.concat(["importAudio " + urls.map(url => String(url)).join(" ")])
        }
    }

    ImportDropArea {
        anchors.fill: parent
        canImport: root.fake.coordinator
        onFilesDropped: urls => root.fake.importAudio(urls)
    }
    ImportStatusView {
        objectName: "status"
        width: 300
        importProgress: root.fake.importProgress
        note: root.fake.importNote
        onCancelRequested: root.fake.cancelImport()
    }
}
)";

// Holds one scene with its own fake, so a new object starts with default properties and an empty
// list of calls.
class Status {
public:
  Status() : scene_(statusScene, {300, 200}) {}

  void set(const char* name, const QVariant& value) {
    // The name must be one the QML object declares. For an unknown name setProperty adds a dynamic
    // property, and no binding would notice.
    fake()->setProperty(name, value);
    // Bindings and layout are finished here, so that visibility and heights can be read straight
    // after a set.
    scene_.settle();
  }
  QStringList calls() const { return fake()->property("calls").toStringList(); }
  test::QmlScene& scene() { return scene_; }
  QQuickItem* item(const char* name) { return scene_.item(QString::fromLatin1(name)); }
  bool shows(const char* name) { return item(name)->isVisible(); }

  struct Dropped {
    bool accepted;
    // The outline, while the drag hovered.
    bool outlined;
  };
  // Drags the URLs over the window and drops them.
  Dropped drop(const QList<QUrl>& urls) {
    // The three events below keep just a pointer to this data, so it has to outlive them all.
    QMimeData data;
    // Without this call the data has no URLs at all, which is the "nothing dropped" case.
    if (!urls.isEmpty()) data.setUrls(urls);
    const QPoint at(150, 150);
    // The order is enter, move, drop: the drop area takes a drop only from a drag that has entered
    // it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&scene_.window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&scene_.window(), &move);
    scene_.settle();
    // This is read before the drop, since the drop ends the hover and with it the outline.
    const bool outlined = shows("dropHighlight");
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&scene_.window(), &dropped);
    scene_.settle();
    // The outline must be gone afterwards whether the drop was taken or refused.
    EXPECT_FALSE(shows("dropHighlight"));
    return {dropped.isAccepted(), outlined};
  }

private:
  QObject* fake() const { return scene_.property("fake").value<QObject*>(); }

  test::QmlScene scene_;
};

// A view of an import's progress, owned by the scene that shows it.
QVariant progress(const QVariant& fraction, QObject* owner) {
  // An invalid QVariant means that the fraction is not known and becomes an empty optional. A
  // fraction of 0.0 is valid and stays a value.
  const ProgressText text{"Importing 2 of 5 files", "talk.mp3",
                          fraction.isValid() ? std::optional(fraction.toDouble()) : std::nullopt};
  return QVariant::fromValue(new ProgressView(text, owner));
}

TEST(ImportStatusTest, TheProgressWinsOverTheNoteAndNothingTakesNoSpace) {
  Status status;
  EXPECT_EQ(status.item("status")->implicitHeight(), 0);
  // Hidden, so that a column around it spaces nothing for it either.
  EXPECT_FALSE(status.shows("status"));
  EXPECT_FALSE(status.shows("progressBlock"));
  EXPECT_FALSE(status.shows("importNote"));

  status.set("importNote", "3 files imported; 1 file is not audio");
  EXPECT_TRUE(status.shows("status"));
  EXPECT_TRUE(status.shows("importNote"));
  EXPECT_EQ(status.item("importNote")->property("text").toString(), "3 files imported; 1 file is not audio");
  EXPECT_GT(status.item("status")->implicitHeight(), 0);

  struct Case {
    QVariant fraction;
    bool bar;
  };
  // An unknown fraction shows the texts without a bar, while 0.0 shows an empty bar, so zero must
  // not be treated as missing.
  for (const auto& [fraction, bar] : {Case{QVariant(), false}, Case{0.0, true}, Case{0.4, true}}) {
    SCOPED_TRACE(fraction.toString().toStdString());
    // The note set above is still there, so its being hidden below proves that the progress wins.
    // The window owns the view and keeps it alive while the scene is bound to it.
    status.set("importProgress", progress(fraction, &status.scene().window()));
    EXPECT_TRUE(status.shows("progressBlock"));
    EXPECT_FALSE(status.shows("importNote"));
    EXPECT_EQ(status.item("headline")->property("text").toString(), "Importing 2 of 5 files");
    EXPECT_EQ(status.shows("importBar"), bar);
    if (bar) {
      EXPECT_DOUBLE_EQ(status.item("importBar")->property("fraction").toDouble(), fraction.toDouble());
    }
  }

  // Every click asks again; the button stays enabled while the import winds down.
  status.scene().click(status.item("cancelImport"));
  status.scene().click(status.item("cancelImport"));
  EXPECT_EQ(status.calls(), (QStringList{"cancelImport", "cancelImport"}));
  EXPECT_TRUE(status.item("cancelImport")->isEnabled());

  // The null is typed as a ProgressView pointer to fit the QML property. The note was never
  // cleared, so it shows again by itself.
  status.set("importProgress", QVariant::fromValue<ProgressView*>(nullptr));
  EXPECT_TRUE(status.shows("importNote"));
}

TEST(ImportStatusTest, DroppedFilesGoToTheImportOnlyWithACoordinatorWhichTheHoverOutlines) {
  const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a talk.mp3"), QUrl::fromLocalFile("/tmp/notes.txt")};
  struct Case {
    const char* name;
    bool coordinator;
    QList<QUrl> urls;
    // One expectation for three results: the drop event's state, the outline and whether the
    // import is called.
    bool accepted;
  };
  for (const auto& [name, coordinator, urls, accepted] : {
           Case{"files with a coordinator", true, files, true},
           Case{"no coordinator", false, files, false},
           Case{"nothing dropped", true, {}, false},
       }) {
    SCOPED_TRACE(name);
    // A fresh scene for each case keeps the calls of an earlier drop out of the comparison.
    Status status;
    status.set("coordinator", coordinator);
    EXPECT_FALSE(status.shows("dropHighlight"));
    const auto dropped = status.drop(urls);
    EXPECT_EQ(dropped.accepted, accepted);
    // The outline shows exactly while a drop would be taken.
    EXPECT_EQ(dropped.outlined, accepted);
    // Every file goes to the import, which decides what is audio.
    EXPECT_EQ(status.calls(), accepted
                                  ? QStringList{"importAudio file:///tmp/a talk.mp3 file:///tmp/notes.txt"}
                                  : QStringList{});
  }
}

} // namespace
} // namespace velmora
