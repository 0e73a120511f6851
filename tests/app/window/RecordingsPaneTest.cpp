#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "Ink.h"
#include "QmlScene.h"

#include "app/window/RecordingTable.h"
#include "core/settings/StateStore.h"

#include <fmt/format.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace velmora {
namespace {

// The pane made once the model is there, as the main window makes it, and
// made anew when shown again.
const QByteArray paneScene = R"(
Item {
    id: root
    width: 1100
    height: 640

    property var detailModel
    property var statusModel
    property var recordingsModel
    property bool shown: true

    Loader {
        anchors.fill: parent
        active: root.shown && !!root.detailModel && !!root.statusModel && !!root.recordingsModel
        sourceComponent: RecordingsPane {
            objectName: "pane"
            detail: root.detailModel
            status: root.statusModel
            recordings: root.recordingsModel
        }
    }
}
)";

// Two speakers: a named library voice and a numbered one.
constexpr const char* twoVoicesJson =
    R"({"language_code":"en","text":"","words":[)"
    R"({"text":"hi","type":"word","start":0,"end":1,"speaker_id":"voice_a"},)"
    R"({"text":"yes","type":"word","start":2,"end":3,"speaker_id":"voice_b"}]})";

const QString plaudSentence = " Nothing changes in Plaud";

class RecordingsPaneTest : public test::ComposedAppTest {
protected:
  void SetUp() override {
    model = startedModel();
    ASSERT_TRUE(model.session().config());
    // Newest first: b, c, a. Only a came from Plaud; c waits in the queue.
    addRow("a", "2025-03-01T09:00:00Z", 30 * 60000, true);
    addRow("b", "2025-03-03T09:00:00Z", 10 * 60000, false);
    addRow("c", "2025-03-02T09:00:00Z", 60 * 60000, false);
    AppState state;
    state.transcription.retranscribe = {"c"};
    StateStore(model.session().config()->paths.state()).save(state);
    show();
  }

  // Hands the pane its models, which makes it.
  void present() {
    scene.setProperty("detailModel", QVariant::fromValue<QObject*>(&model.detail()));
    scene.setProperty("statusModel", QVariant::fromValue<QObject*>(&model.app().status()));
    scene.setProperty("recordingsModel", QVariant::fromValue<QObject*>(&model.recordings()));
  }

  // Shows the pane and waits for its list of `rows`.
  void show(int rows = 3) {
    present();
    scene.setProperty("shown", true);
    ASSERT_TRUE(test::eventually(
        [&] { return !model.recordings().recordingsLoading() && table() && table()->rowCount() == rows; }));
    scene.settle();
  }

  void addRow(const std::string& id, const std::string& startAt, std::uint64_t durationMs, bool fromPlaud,
              bool transcribed = true, std::optional<std::string> title = std::nullopt,
              const char* transcript = transcriptJson) {
    auto manifest = test::plaudRecording(id, test::at(startAt));
    manifest.durationMs = durationMs;
    if (title) manifest.title = TitleEntry{*title, manifest.startAt};
    if (!fromPlaud) manifest.origin = std::string(Manifest::importOrigin);
    std::map<std::string, std::string> files{{"audio.ogg", "abcd"}};
    if (transcribed) {
      manifest.transcript = test::transcriptOf(test::audioDigest);
      manifest.transcript->speakers = 1;
      files.insert({{"transcript.md", "# T\n"}, {".transcript.json", transcript}});
    }
    Archive(model.session().config()->paths.archive, "UTC")
        .createFolder(id, manifest.startAt, [&](const std::filesystem::path& staging) {
          for (const auto& [name, bytes] : files) test::writeFile(staging / name, bytes);
          Archive::writeManifest(manifest, staging);
        });
  }

  // "r000" to "r<rows - 1>", a minute apart: the oldest, listed last, alone
  // has a numbered speaker; the others a named voice and a library voice.
  void addRowsWithOneNumberedSpeaker(int rows) {
    for (int index = 0; index < rows; ++index)
      addRow(rowID(index), rowStart(index), 60000, true, true, std::nullopt,
             index == 0 ? transcriptJson : twoVoicesJson);
  }
  // "r000" to "r<rows - 1>", a minute apart, imported.
  void addImportedRows(int rows) {
    for (int index = 0; index < rows; ++index) addRow(rowID(index), rowStart(index), 60000, false);
  }
  static std::string rowID(int index) { return fmt::format("r{:03}", index); }
  static std::string rowStart(int index) {
    return fmt::format("2025-03-01T{:02}:{:02}:00Z", index / 60, index % 60);
  }

  void hide() { scene.setProperty("shown", false); }

  RecordingTable* table() const { return scene.root()->findChild<RecordingTable*>("recordingTable"); }
  QStringList order() const {
    QStringList ids;
    for (int row = 0; row < table()->rowCount(); ++row)
      ids << table()->index(row).data(RecordingTable::IdRole).toString();
    return ids;
  }
  QStringList selection() const { return table()->selection(); }
  QQuickItem* item(const QString& name) { return scene.item(name); }
  QString text(const QString& name) { return item(name)->property("text").toString(); }
  bool enabled(const QString& name) { return item(name)->isEnabled(); }
  void click(const QString& name, Qt::KeyboardModifiers modifiers = {},
             Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(&scene.window(), button, modifiers, scene.centre(item(name)));
    scene.settle();
  }
  void key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&scene.window(), static_cast<Qt::Key>(key), modifiers);
    scene.settle();
  }
  QObject* confirmation(const char* name) { return scene.root()->findChild<QObject*>(name); }
  void press(QObject* confirmation, const char* button) {
    auto* found = confirmation->findChild<QQuickItem*>(button);
    ASSERT_NE(found, nullptr) << button;
    scene.click(found);
  }
  QObject* menuEntry(const char* name) {
    auto* menu = scene.root()->findChild<QObject*>("rowMenu");
    return menu ? menu->findChild<QObject*>(name) : nullptr;
  }

  QObject* pane() const { return scene.root()->findChild<QObject*>("pane"); }
  QQuickItem* focused() { return scene.window().activeFocusItem(); }
  // The focused item's name, for the failure messages.
  std::string focusName() {
    return focused()
               ? focused()->objectName().toStdString() + " (" + focused()->metaObject()->className() + ")"
               : "nothing";
  }

  test::ComposedApp model;
  test::QmlScene scene{paneScene, {1100, 640}};
};

// The same pane before any recording is there.
class EmptyRecordingsPaneTest : public RecordingsPaneTest {
protected:
  void SetUp() override {}
};

TEST_F(RecordingsPaneTest, TheTableSortsByRecordedAndDurationOnly) {
  EXPECT_EQ(text("count"), "3 transcribed recordings");
  EXPECT_FALSE(item("overlay")->isVisible());
  EXPECT_EQ(order(), (QStringList{"b", "c", "a"}));
  struct Case {
    const char* column;
    QStringList order;
  };
  for (const auto& [column, expected] : {
           Case{"column_recorded", {"a", "c", "b"}},
           Case{"column_recorded", {"b", "c", "a"}},
           Case{"column_duration", {"b", "a", "c"}},
           Case{"column_name", {"b", "a", "c"}},
           Case{"column_speakers", {"b", "a", "c"}},
           Case{"column_state", {"b", "a", "c"}},
           Case{"column_duration", {"c", "a", "b"}},
       }) {
    SCOPED_TRACE(column);
    click(column);
    EXPECT_EQ(order(), expected);
  }
}

TEST_F(RecordingsPaneTest, TheCellsShowTheRow) {
  // The speakers of a row shown are read after it is first drawn.
  ASSERT_TRUE(test::eventually([&] { return !model.recordings().rows()[1].speakerNames.empty(); }));
  scene.settle();
  const auto& c = model.recordings().rows()[1];
  ASSERT_EQ(c.id, "c");
  auto* row = item("row_c");
  const auto cell = [&](const char* name) {
    return row->findChild<QQuickItem*>(name)->property("text").toString().toStdString();
  };
  EXPECT_EQ(cell("durationCell"), "1 h 00 min");
  EXPECT_EQ(cell("nameCell"), c.title.value_or(""));
  EXPECT_EQ(cell("speakersCell"), c.speakersText());
  EXPECT_FALSE(cell("stateCell").empty());
  EXPECT_EQ(cell("recordedCell").size(), std::string("2025-03-02 09:00").size());
}

TEST_F(RecordingsPaneTest, SelectingByClickCtrlShiftAndKeys) {
  click("row_b");
  EXPECT_EQ(selection(), QStringList{"b"});
  click("row_a", Qt::ControlModifier);
  EXPECT_EQ(selection(), (QStringList{"b", "a"}));
  click("row_b", Qt::ControlModifier);
  EXPECT_EQ(selection(), QStringList{"a"});
  click("row_a");
  click("row_b", Qt::ShiftModifier);
  EXPECT_EQ(selection(), (QStringList{"b", "c", "a"}));
  click("row_c");
  key(Qt::Key_Down);
  EXPECT_EQ(selection(), QStringList{"a"});
  key(Qt::Key_Up);
  EXPECT_EQ(selection(), QStringList{"c"});
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selection(), (QStringList{"b", "c", "a"}));
  EXPECT_EQ(text("selectionSummary").left(12), "3 recordings");
}

TEST_F(RecordingsPaneTest, TheSelectionSummarySaysWhenNoneIsSelectedAndFollowsTheStatusBalance) {
  EXPECT_EQ(text("selectionSummary"), "No recordings selected");
  click("row_b");
  EXPECT_EQ(text("selectionSummary").left(11), "1 recording");
  EXPECT_FALSE(text("selectionSummary").contains("balance"));

  // A pass stores the balance it read: the summary shows the status's, as the overview does.
  const auto balanceRead = [&](double hours, Timestamp checkedAt) {
    StateStore(model.session().config()->paths.state()).update([&](AppState& state) {
      state.transcription.balance = BalanceSnapshot{hours, checkedAt};
    });
    model.session().refresh();
    ASSERT_TRUE(test::eventually([&] {
      return model.session().snapshot()->balance && model.session().snapshot()->balance->hours == hours;
    }));
    scene.settle();
  };
  balanceRead(2.5, test::at("2025-03-04T09:00:00Z"));
  EXPECT_TRUE(text("selectionSummary").endsWith("(balance: about 2.5 hours)"))
      << text("selectionSummary").toStdString();
  balanceRead(1.5, test::at("2025-03-04T10:00:00Z"));
  EXPECT_TRUE(text("selectionSummary").endsWith("(balance: about 1.5 hours)"))
      << text("selectionSummary").toStdString();
}

TEST_F(RecordingsPaneTest, AReloadKeepsTheRowsThatStaySelected) {
  click("row_b");
  click("row_a", Qt::ControlModifier);
  QSignalSpy loaded(&model.recordings(), &RecordingsModel::recordingsLoadingChanged);
  model.recordings().loadRecordings();
  ASSERT_TRUE(test::eventually([&] { return loaded.count() == 2; }));
  scene.settle();
  EXPECT_EQ(selection(), (QStringList{"b", "a"}));

  std::filesystem::remove_all(model.session().config()->paths.archive);
  model.recordings().loadRecordings();
  ASSERT_TRUE(test::eventually([&] { return table()->rowCount() == 0; }));
  EXPECT_EQ(selection(), QStringList{});
}

TEST_F(RecordingsPaneTest, OpeningNeedsExactlyOneRecording) {
  EXPECT_FALSE(enabled("open"));
  click("row_b");
  click("row_c", Qt::ControlModifier);
  EXPECT_FALSE(enabled("open"));
  key(Qt::Key_Return);
  EXPECT_EQ(model.detail().openRecordingID(), std::nullopt);
  // The menu of two selected rows has no "Open".
  click("row_c", {}, Qt::RightButton);
  EXPECT_FALSE(menuEntry("menuOpen")->property("visible").toBool());
  EXPECT_TRUE(menuEntry("menuDelete")->property("visible").toBool());
  key(Qt::Key_Escape);

  click("row_c");
  key(Qt::Key_Return);
  EXPECT_EQ(model.detail().openRecordingID(), "c");
  EXPECT_FALSE(scene.root()->findChild<QQuickItem*>("list")->isVisible());
  EXPECT_NE(scene.root()->findChild<QQuickItem*>("recordingDetail"), nullptr);
  model.detail().closeDetail();
  scene.settle();
  EXPECT_TRUE(scene.root()->findChild<QQuickItem*>("list")->isVisible());
  // The selection stayed while the recording was open.
  EXPECT_EQ(selection(), QStringList{"c"});

  QTest::mouseDClick(&scene.window(), Qt::LeftButton, {}, scene.centre(item("row_a")));
  scene.settle();
  EXPECT_EQ(model.detail().openRecordingID(), "a");
  model.detail().closeDetail();
  scene.settle();

  click("row_b");
  click("open");
  EXPECT_EQ(model.detail().openRecordingID(), "b");
}

TEST_F(RecordingsPaneTest, TheKeysFollowTheUserIntoARecordingAndBackOutOfMenusAndAlerts) {
  auto* rows = item("rows");
  // The list's current row holds the keys for it.
  const auto inList = [&] { return focused() && (focused() == rows || rows->isAncestorOf(focused())); };
  const auto inDetail = [&] {
    auto* detail = scene.root()->findChild<QQuickItem*>("recordingDetail");
    return detail && focused() && focused()->isVisible() && detail->isAncestorOf(focused());
  };
  // Return opens the chosen row: the detail takes the keys, not the hidden list.
  click("row_b");
  key(Qt::Key_Return);
  ASSERT_EQ(model.detail().openRecordingID(), "b");
  ASSERT_TRUE(test::eventually(inDetail)) << focusName();
  EXPECT_EQ(focused()->objectName(), "back");
  key(Qt::Key_Escape);
  ASSERT_TRUE(test::eventually(inList)) << focusName();

  // Escape on a row's menu gives the keys back to the list, where the arrows
  // move on from the row the menu was for.
  click("row_c", {}, Qt::RightButton);
  auto* menu = scene.root()->findChild<QObject*>("rowMenu");
  ASSERT_TRUE(test::eventually([&] { return menu->property("opened").toBool(); }));
  key(Qt::Key_Escape);
  ASSERT_TRUE(test::eventually([&] { return !menu->property("visible").toBool(); }));
  EXPECT_TRUE(test::eventually(inList)) << focusName();
  key(Qt::Key_Down);
  EXPECT_EQ(selection(), QStringList{"a"});

  // The alert that Delete opens from the menu gives them back as it closes.
  click("row_a", {}, Qt::RightButton);
  scene.click(qobject_cast<QQuickItem*>(menuEntry("menuDelete")));
  auto* deleting = confirmation("deleteConfirmation");
  ASSERT_TRUE(deleting->property("isOpen").toBool());
  key(Qt::Key_Escape);
  ASSERT_FALSE(deleting->property("isOpen").toBool());
  EXPECT_TRUE(test::eventually(inList)) << focusName();

  // Open in the menu gives the keys to the detail.
  click("row_c", {}, Qt::RightButton);
  scene.click(qobject_cast<QQuickItem*>(menuEntry("menuOpen")));
  ASSERT_EQ(model.detail().openRecordingID(), "c");
  EXPECT_TRUE(test::eventually(inDetail)) << focusName();
}

// Newest first, the rows r525 down to r000, in a pane of a small window.
TEST_F(EmptyRecordingsPaneTest, TheKeysMoveThroughALongListAndKeepTheChosenRowInSight) {
  model = startedModel();
  constexpr int count = 526;
  addImportedRows(count);
  show(count);
  scene.root()->setHeight(600);
  scene.settle();
  auto* rows = item("rows");
  rows->forceActiveFocus();
  const auto inSight = [&] {
    QQuickItem* current = nullptr;
    QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, current),
                              Q_ARG(int, table()->currentRow()));
    if (!current) return false;
    const auto top = current->mapToItem(rows, {0, 0}).y();
    return top >= -0.5 && top + current->height() <= rows->height() + 0.5;
  };
  const double rowHeight = rows->property("contentHeight").toDouble() / count;
  const int page = static_cast<int>(rows->height() / rowHeight);
  ASSERT_GT(page, 2);
  struct Case {
    Qt::Key key;
    int row;
  };
  for (const auto& [pressed, row] :
       {Case{Qt::Key_End, count - 1}, Case{Qt::Key_Home, 0}, Case{Qt::Key_PageDown, page},
        Case{Qt::Key_PageDown, 2 * page}, Case{Qt::Key_PageUp, page}, Case{Qt::Key_Down, page + 1},
        Case{Qt::Key_End, count - 1}, Case{Qt::Key_PageDown, count - 1}, Case{Qt::Key_Up, count - 2},
        Case{Qt::Key_Home, 0}, Case{Qt::Key_PageUp, 0}}) {
    SCOPED_TRACE(fmt::format("key {:x} to row {}", static_cast<int>(pressed), row));
    key(pressed);
    EXPECT_EQ(table()->currentRow(), row);
    EXPECT_EQ(selection(), QStringList{QString::fromStdString(fmt::format("r{:03}", count - 1 - row))});
    EXPECT_TRUE(inSight());
  }
  // Down past the lower edge scrolls too, one row at a time.
  key(Qt::Key_Home);
  for (int step = 1; step <= page + 2; ++step) {
    key(Qt::Key_Down);
    ASSERT_TRUE(inSight()) << "row " << step;
  }

  // A screen reader hears of every row and of the chosen one, though the
  // view made only those around the rows in sight.
  auto* list = QAccessible::queryAccessibleInterface(rows);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Recordings");
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_EQ(list->tableInterface()->rowCount(), count);
  EXPECT_EQ(list->tableInterface()->selectedRows(), QList<int>{page + 2});
  // An item for every row, the rows not made included, then the list's own parts.
  EXPECT_GE(list->childCount(), count);
  auto* last = list->child(count - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->role(), QAccessible::ListItem);
  EXPECT_EQ(list->indexOfChild(last), count - 1);
  auto* chosen = list->tableInterface()->cellAt(page + 2, 0);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->parent(), list);
  EXPECT_EQ(list->child(list->indexOfChild(chosen)), chosen);
  EXPECT_TRUE(chosen->text(QAccessible::Name).contains("1 min"))
      << chosen->text(QAccessible::Name).toStdString();
}

// Made with its rows already loaded, then scrolled a page at a time, as a
// wheel or a drag does it quickly, the list makes the rows of the first two
// pages only and gives the others the rows scrolled out; every row, made or
// reused, has the height every row has.
TEST_F(EmptyRecordingsPaneTest, ALongListScrolledMakesTheRowsOfTwoPagesAndReusesThem) {
  model = startedModel();
  constexpr int count = 300;
  addImportedRows(count);
  show(count);
  hide();
  scene.settle();
  show(count);
  auto* rows = item("rows");
  auto* content = rows->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(content, nullptr);
  const double rowHeight = rows->property("contentHeight").toDouble() / count;
  ASSERT_GT(rowHeight, 0);
  const auto inSight = static_cast<std::size_t>(std::ceil(rows->height() / rowHeight)) + 1;
  std::set<QQuickItem*> made;
  const auto lookAtRows = [&] {
    for (auto* row : content->childItems()) {
      if (!row->objectName().startsWith("row_")) continue;
      made.insert(row);
      if (!row->isVisible()) continue;
      EXPECT_DOUBLE_EQ(row->height(), rowHeight) << row->objectName().toStdString();
      for (const char* cell : {"recordedCell", "nameCell", "durationCell", "speakersCell", "stateCell"})
        EXPECT_DOUBLE_EQ(row->findChild<QQuickItem*>(cell)->height(), rowHeight) << cell;
    }
  };
  lookAtRows();
  for (int page = 1; page <= 10; ++page) {
    rows->setProperty("contentY", rows->property("contentY").toDouble() + rows->height());
    scene.settle();
    lookAtRows();
  }
  EXPECT_GT(made.size(), inSight / 2);
  EXPECT_LE(made.size(), 2 * inSight);
}

TEST_F(RecordingsPaneTest, MovingToTheTrashAsksFirstAndOnlyTheConfirmationActs) {
  auto* deleting = confirmation("deleteConfirmation");
  ASSERT_NE(deleting, nullptr);
  EXPECT_FALSE(enabled("delete"));

  click("row_b");
  click("row_c", Qt::ControlModifier);
  EXPECT_TRUE(enabled("delete"));
  click("delete");
  EXPECT_TRUE(deleting->property("isOpen").toBool());
  EXPECT_EQ(deleting->property("title").toString(), "Move 2 recordings to the Trash?");
  EXPECT_TRUE(deleting->property("message").toString().startsWith("Their folders"));
  EXPECT_FALSE(deleting->property("message").toString().contains(plaudSentence));
  // Escape dismisses it and calls nothing.
  key(Qt::Key_Escape);
  EXPECT_FALSE(deleting->property("isOpen").toBool());
  EXPECT_TRUE(deleting->property("request").isNull());

  // The menu of a row outside the selection is about that row alone, which
  // the click selects.
  click("row_a", {}, Qt::RightButton);
  EXPECT_EQ(selection(), QStringList{"a"});
  EXPECT_TRUE(menuEntry("menuOpen")->property("visible").toBool());
  scene.click(qobject_cast<QQuickItem*>(menuEntry("menuDelete")));
  EXPECT_TRUE(deleting->property("isOpen").toBool());
  EXPECT_EQ(deleting->property("title").toString(), "Move 1 recording to the Trash?");
  EXPECT_TRUE(deleting->property("message").toString().contains(plaudSentence));
  press(deleting, "cancel");
  EXPECT_FALSE(deleting->property("isOpen").toBool());
  EXPECT_EQ(model.recordings().rows().size(), 3u);

  click("row_b");
  click("row_c", Qt::ControlModifier);
  click("delete");
  press(deleting, "confirm");
  ASSERT_TRUE(
      test::eventually([&] { return model.recordings().rows().size() == 1; }, std::chrono::seconds(30)));
  scene.settle();
  // The deleted rows leave the selection.
  EXPECT_EQ(order(), QStringList{"a"});
  EXPECT_EQ(selection(), QStringList{});
  EXPECT_EQ(text("count"), "1 transcribed recording");
}

TEST_F(RecordingsPaneTest, RemovingFromTheQueueTakesOnlyTheQueuedOnes) {
  EXPECT_FALSE(enabled("unqueue"));
  key(Qt::Key_A, Qt::ControlModifier);
  click("row_a", Qt::ControlModifier);
  click("row_a", Qt::ControlModifier);
  EXPECT_EQ(table()->queuedSelection(), QStringList{"c"});
  ASSERT_TRUE(enabled("unqueue"));
  click("unqueue");
  ASSERT_TRUE(test::eventually(
      [&] {
        return StateStore(model.session().config()->paths.state()).peek().transcription.retranscribe.empty();
      },
      std::chrono::seconds(30)));
}

TEST_F(RecordingsPaneTest, TranscribingAgainSaysWhyItCannotAndTheRequestRunsEarliestFirst) {
  const auto reason = model.recordings().property("retranscribeUnavailableReason").toString();
  EXPECT_FALSE(enabled("retranscribe"));
  EXPECT_EQ(text("reasonLine"), reason.isEmpty() ? "Select the recordings to transcribe again" : reason);

  // Selected in the table's order, newest first.
  click("row_b");
  click("row_a", Qt::ShiftModifier);
  QVariantMap request;
  QMetaObject::invokeMethod(table(), "retranscribeRequest", Q_RETURN_ARG(QVariantMap, request));
  EXPECT_EQ(request["ids"].toStringList(), (QStringList{"a", "c", "b"}));
  EXPECT_TRUE(request["summary"].toString().startsWith("3 recordings, 1.7 hours"))
      << request["summary"].toString().toStdString();
}

TEST_F(RecordingsPaneTest, ThePaneStartsAfreshWhenShownAgain) {
  EXPECT_TRUE(model.recordings().recordingsVisible());
  click("column_duration");
  click("row_b");
  hide();
  EXPECT_FALSE(model.recordings().recordingsVisible());
  show();
  EXPECT_TRUE(model.recordings().recordingsVisible());
  EXPECT_EQ(selection(), QStringList{});
  EXPECT_EQ(order(), (QStringList{"b", "c", "a"}));
}

TEST_F(RecordingsPaneTest, WhileAJobRunsTheActionsWaitAndTheFooterSaysWhy) {
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(pane()->property("deleteHelp").toString(), "Move the selected recordings to the Trash");
  struct Case {
    JobKind kind;
    bool progressShown;
  };
  for (const auto& [kind, progressShown] : {Case{JobKind::sync, true}, Case{JobKind::login, false}}) {
    SCOPED_TRACE(progressShown ? "sync" : "login");
    test::SlotJob job(*model.session().coordinator(), kind);
    ASSERT_TRUE(test::eventually([&] { return model.session().running() == kind; }));
    scene.settle();
    EXPECT_FALSE(enabled("delete"));
    EXPECT_EQ(pane()->property("deleteHelp").toString(), model.status().busyExplanation("delete"));
    EXPECT_FALSE(enabled("unqueue"));
    EXPECT_FALSE(enabled("retranscribe"));
    EXPECT_EQ(item("jobProgress")->isVisible(), progressShown);
    // The progress block already says what runs; without one the reason line does.
    EXPECT_EQ(item("reasonLine")->isVisible(), !progressShown);
    if (!progressShown) {
      EXPECT_EQ(text("reasonLine"), model.recordings().property("retranscribeUnavailableReason").toString());
    }
    job.end();
    ASSERT_TRUE(test::eventually([&] { return !model.session().running(); }));
  }
}

TEST_F(EmptyRecordingsPaneTest, ARecordingWithoutATranscriptIsListedAsWaiting) {
  model = startedModel();
  addRow("new", "2025-03-04T09:00:00Z", 5 * 60000, false, false);
  show(1);
  EXPECT_FALSE(item("overlay")->isVisible());
  // The count agrees with the list.
  EXPECT_EQ(text("count"), "1 transcribed recording");
  auto* row = item("row_new");
  ASSERT_NE(row, nullptr);
  const auto cell = [&](const char* name) {
    return row->findChild<QQuickItem*>(name)->property("text").toString();
  };
  EXPECT_EQ(cell("stateCell"), "Waiting for transcription");
  // The state is whole in the pane of a window of the default width (1040,
  // less the sidebar and its border).
  scene.root()->setWidth(840);
  scene.settle();
  EXPECT_FALSE(row->findChild<QQuickItem*>("stateCell")->property("truncated").toBool());
  EXPECT_EQ(cell("durationCell"), "5 min");

  addRow("done", "2025-03-01T09:00:00Z", 60000, false);
  model.recordings().loadRecordings();
  ASSERT_TRUE(
      test::eventually([&] { return !model.recordings().recordingsLoading() && table()->rowCount() == 2; }));
  scene.settle();
  EXPECT_EQ(text("count"), "2 transcribed recordings");
}

TEST_F(EmptyRecordingsPaneTest, LongTitlesAndNamesInAnyScriptStayInTheirCellsAsPlainText) {
  Settings settings;
  settings.transcription.speakerNames = {{"voice_a", "<b>Dana</b> &amp; <i>Eli</i>"},
                                         {"voice_b", std::string(120, 'W')}};
  writeSettings(settings);
  model = startedModel();
  const auto repeated = [](std::string_view part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  // One letter under 420 combining marks: a single character, as tall as the window.
  const auto stacked = "e" + repeated("\u0301\u0302\u0303\u0304\u0306\u0307\u0308", 60);
  const std::vector<std::pair<std::string, std::string>> titles{
      {"word", std::string(120, 'W')},
      {"arabic", repeated("\u0627\u062C\u062A\u0645\u0627\u0639 ", 20)},
      {"cjk", repeated("\u5B63\u5EA6\u89C4\u5212\u4F1A\u8BAE", 20)},
      {"thai", repeated("\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E30\u0E0A\u0E38\u0E21", 13)},
      {"emoji",
       repeated("\U0001F469\U0001F3FD\u200D\U0001F4BB\U0001F468\u200D\U0001F469\u200D\U0001F467", 60)},
      {"newline", "First line\nsecond line"},
      {"markup", "<b>x</b> &amp; <img src=\"x.png\">"},
      {"stacked", stacked}};
  int day = 10;
  for (const auto& [id, title] : titles)
    addRow(id, fmt::format("2025-03-{}T09:00:00Z", day++), 60000, false, true, title, twoVoicesJson);
  // Just over the stacked row (newest first), a short right-to-left title
  // that leaves the left of its cell, over the stacked letter, empty.
  addRow("short", "2025-03-31T09:00:00Z", 60000, false, true, "\u05E9\u05DC\u05D5\u05DD");
  show(static_cast<int>(titles.size()) + 1);

  const auto height = item("row_short")->height();
  for (const auto& [id, title] : titles) {
    SCOPED_TRACE(id);
    auto* row = item(QString::fromStdString("row_" + id));
    EXPECT_EQ(row->height(), height);
    for (const char* name : {"nameCell", "speakersCell"}) {
      auto* cell = row->findChild<QQuickItem*>(name);
      EXPECT_EQ(cell->property("textFormat").toInt(), Qt::PlainText) << name;
      EXPECT_LE(cell->property("paintedWidth").toDouble(), cell->width()) << name;
      EXPECT_LE(cell->property("paintedHeight").toDouble(), row->height()) << name;
    }
  }

  // The marks are drawn only inside their own row, never over the row above.
  auto* above = item("row_short");
  const auto* nameCell = above->findChild<QQuickItem*>("nameCell");
  const auto image = scene.grab();
  // Below the focus ring that the list draws along its top.
  const QRect cellArea(scene.at(nameCell, {0, 4}),
                       QSize(int(nameCell->width() / 2), int(above->height()) - 4));
  EXPECT_TRUE(test::inkWithin(image, cellArea, image.pixelColor(cellArea.center())).isEmpty());

  // The names shown under the pointer are the names as written, not markup.
  QTest::mouseMove(&scene.window(), scene.centre(item("row_markup")->findChild<QQuickItem*>("speakersCell")));
  QObject* tip = nullptr;
  ASSERT_TRUE(test::eventually([&] {
    tip = scene.root()->findChild<QObject*>("speakersTip");
    return tip && tip->property("opened").toBool();
  }));
  EXPECT_EQ(tip->property("text").toString().toStdString(),
            "<b>Dana</b> &amp; <i>Eli</i>, " + std::string(120, 'W'));
  auto* tipText = tip->property("contentItem").value<QQuickItem*>();
  EXPECT_EQ(tipText->property("textFormat").toInt(), Qt::PlainText);
  // The tip wraps the long name inside the window.
  const auto tipLeft = tipText->mapToScene({0, 0}).x();
  EXPECT_GE(tipLeft, 0);
  EXPECT_LE(tipLeft + tipText->width(), scene.window().width());
  EXPECT_LE(tipText->property("paintedWidth").toDouble(), tipText->width());
}

TEST_F(EmptyRecordingsPaneTest, InAnEightHundredPointWindowTheNameKeepsTheRoomTheOthersDoNotNeed) {
  model = startedModel();
  addRow("m", "2025-03-04T09:00:00Z", 75 * 60000, false, true,
         "Meeting 41 with the design team on the release");
  show(1);
  // The pane of the window at 800 points, less the sidebar and its border.
  scene.root()->setWidth(600);
  scene.settle();
  auto* row = item("row_m");
  const auto cell = [&](const char* name) { return row->findChild<QQuickItem*>(name); };
  for (const char* name : {"recordedCell", "durationCell", "stateCell"})
    EXPECT_FALSE(cell(name)->property("truncated").toBool()) << name;
  EXPECT_GT(cell("nameCell")->width(), cell("stateCell")->width() + 40);
  EXPECT_GT(cell("nameCell")->width(), cell("recordedCell")->width());
}

// Opening the list reads no file of the recordings beyond what their scan
// holds: the speakers of a row are read once it is shown, and those of the
// rows not shown yet when the ones with unidentified speakers are selected.
TEST_F(EmptyRecordingsPaneTest, TheSpeakersAreReadForTheRowsShown) {
  Settings settings;
  settings.transcription.speakerNames = {{"voice_a", "Dana"}};
  writeSettings(settings);
  model = startedModel();
  constexpr int rows = 120;
  addRowsWithOneNumberedSpeaker(rows);
  show(rows);
  const auto speakersOfNewest = [&] {
    scene.settle();
    return item("row_r119")->findChild<QQuickItem*>("speakersCell")->property("text").toString();
  };
  ASSERT_TRUE(test::eventually([&] { return speakersOfNewest() == "Dana, voice_b"; }));
  EXPECT_FALSE(model.recordings().speakersAsked("r000"));
  EXPECT_EQ(model.recordings().rows().back().speakerNames, std::vector<std::string>{});

  ASSERT_TRUE(enabled("selectUnidentified"));
  click("selectUnidentified");
  ASSERT_TRUE(test::eventually([&] { return selection() == QStringList{"r000"}; }));
  EXPECT_EQ(model.recordings().rows().back().speakerNames, std::vector<std::string>{"Speaker 1"});
}

// Scrolled down a long list, the rows that come into sight read their
// speakers, and each read row is updated where it stands: no other row
// moves, none is inserted or removed, the view is not reset.
TEST_F(EmptyRecordingsPaneTest, RowsScrolledIntoSightReadTheirSpeakersAndAreUpdatedInPlace) {
  model = startedModel();
  constexpr int rows = 300;
  addRowsWithOneNumberedSpeaker(rows);
  show(rows);
  ASSERT_TRUE(test::eventually([&] { return model.recordings().speakersAsked("r299"); }));
  scene.settle();
  const auto order_before = order();
  auto* list = item("rows")->property("model").value<QAbstractItemModel*>();
  ASSERT_NE(list, nullptr);
  QSignalSpy reset(list, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy moved(list, &QAbstractItemModel::rowsMoved);
  QSignalSpy changed(list, &QAbstractItemModel::dataChanged);

  QMetaObject::invokeMethod(item("rows"), "positionViewAtEnd");
  ASSERT_TRUE(test::eventually([&] {
    scene.settle();
    return model.recordings().rows().back().speakerNames == std::vector<std::string>{"Speaker 1"};
  }));
  scene.settle();
  EXPECT_EQ(item("row_r000")->findChild<QQuickItem*>("speakersCell")->property("text").toString(),
            "Speaker 1");
  // Only the rows in sight, at either end, were asked for.
  EXPECT_FALSE(model.recordings().speakersAsked("r150"));
  EXPECT_EQ(order(), order_before);
  EXPECT_EQ(reset.count() + inserted.count() + removed.count() + moved.count(), 0);
  ASSERT_FALSE(changed.isEmpty());
  for (const auto& signal : changed) {
    const auto from = signal[0].value<QModelIndex>();
    const auto to = signal[1].value<QModelIndex>();
    ASSERT_LE(from.row(), to.row());
    for (int row = from.row(); row <= to.row(); ++row)
      EXPECT_TRUE(model.recordings().speakersAsked(
          table()->index(row).data(RecordingTable::IdRole).toString().toStdString()))
          << row;
  }
  // The unnamed speaker of the oldest, read, is one to select.
  EXPECT_TRUE(enabled("selectUnidentified"));
}

// The list gives the rows it made for those scrolled out of sight to those
// scrolled in: each row in sight tells a screen reader its own recording
// and whether it is selected, and the speakers' tip shows those of the row
// under the pointer.
TEST_F(EmptyRecordingsPaneTest, ARowScrolledIntoSightTellsItsOwnRecordingAndItsTipItsSpeakers) {
  model = startedModel();
  constexpr int rows = 120;
  addRowsWithOneNumberedSpeaker(rows);
  show(rows);
  // The newest, at the top, selected before its row leaves sight.
  click("row_r119");
  ASSERT_EQ(selection(), QStringList{"r119"});
  QMetaObject::invokeMethod(item("rows"), "positionViewAtEnd");
  ASSERT_TRUE(test::eventually([&] {
    scene.settle();
    return model.recordings().rows().back().speakerNames == std::vector<std::string>{"Speaker 1"};
  }));
  scene.settle();

  const auto madeRows = [&] {
    std::map<int, QQuickItem*> made;
    for (int row = 0; row < rows; ++row) {
      QQuickItem* shown = nullptr;
      QMetaObject::invokeMethod(item("rows"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                                Q_ARG(int, row));
      if (shown && shown->isVisible()) made.emplace(row, shown);
    }
    return made;
  };
  const auto toldAsShown = [&](const std::string& selected) {
    const auto made = madeRows();
    ASSERT_GT(made.size(), 5u);
    for (const auto& [row, shown] : made) {
      SCOPED_TRACE(row);
      const auto index = table()->index(row);
      const auto id = index.data(RecordingTable::IdRole).toString();
      EXPECT_EQ(shown->objectName(), "row_" + id);
      auto* told = QAccessible::queryAccessibleInterface(shown);
      ASSERT_NE(told, nullptr);
      EXPECT_EQ(told->text(QAccessible::Name), index.data(RecordingTable::SpokenRole).toString());
      EXPECT_EQ(told->state().selected, id.toStdString() == selected);
    }
  };
  toldAsShown("r119");
  click("row_r000");
  toldAsShown("r000");

  QObject* tip = scene.root()->findChild<QObject*>("speakersTip");
  ASSERT_NE(tip, nullptr);
  // The oldest alone has a numbered speaker.
  for (const auto& [id, speakers] :
       {std::pair{"row_r000", "Speaker 1"}, std::pair{"row_r001", "voice_a, voice_b"}}) {
    SCOPED_TRACE(id);
    QTest::mouseMove(&scene.window(), scene.centre(item(id)->findChild<QQuickItem*>("speakersCell")));
    EXPECT_TRUE(test::eventually([&] {
      scene.settle();
      return tip->property("opened").toBool() && tip->property("text").toString() == speakers;
    })) << tip->property("text").toString().toStdString();
  }
}

// Whether there is a row to select for its unnamed speakers follows the
// rows as their speakers are read: none once every row is read and named.
TEST_F(EmptyRecordingsPaneTest, SelectingUnidentifiedSpeakersIsNotOfferedOnceEveryRowReadIsNamed) {
  model = startedModel();
  for (int index = 0; index < 3; ++index)
    addRow(fmt::format("r{}", index), fmt::format("2025-03-0{}T09:00:00Z", index + 1), 60000, true, true,
           std::nullopt, twoVoicesJson);
  show(3);
  ASSERT_TRUE(test::eventually([&] {
    scene.settle();
    return std::all_of(model.recordings().rows().begin(), model.recordings().rows().end(),
                       [](const RecordingRow& row) { return !row.speakerNames.empty(); });
  }));
  EXPECT_FALSE(enabled("selectUnidentified"));
}

TEST_F(EmptyRecordingsPaneTest, AnEmptyArchiveSaysSoAndOffersTheImport) {
  model = startedModel();
  show(0);
  EXPECT_EQ(text("overlay"), "No transcribed recordings");
  EXPECT_FALSE(item("count")->isVisible());
  EXPECT_TRUE(enabled("importAudio"));
  EXPECT_FALSE(enabled("selectUnidentified"));
  EXPECT_EQ(text("importAudio"), "Import audio\u2026");
}

TEST_F(EmptyRecordingsPaneTest, AnUnreadableArchiveSaysSo) {
  model = startedModel();
  const auto archive = model.session().config()->paths.archive;
  std::filesystem::remove_all(archive);
  test::writeFile(archive, "not a folder");
  show(0);
  ASSERT_TRUE(test::eventually([&] { return model.recordings().recordingsUnreadable(); }));
  scene.settle();
  EXPECT_EQ(text("overlay"), "The archive cannot be read");
}

TEST_F(EmptyRecordingsPaneTest, WithoutSettingsNothingCanBeImported) {
  std::filesystem::create_directories(home());
  test::writeFile(home() / "settings.json", "{ not json");
  model = startedModel();
  ASSERT_EQ(model.session().coordinator(), nullptr);
  present();
  EXPECT_FALSE(enabled("importAudio"));
  EXPECT_EQ(text("overlay"), "No transcribed recordings");
}

} // namespace
} // namespace velmora
