/*
 * Shows the recording detail view offscreen on a composed app and uses it as a user would, with
 * mouse and keys. A test writes a recording with addRecording, and show opens it, builds the scene
 * and waits for the content; then items are found by their objectName and clicked or read. Results
 * that come later are polled with eventually, and the models, the player, the clipboard and the
 * configuration are checked beside the view. A SlotJob stands in where a control has to wait for a
 * running job.
 */
#include "app/window/detail/DetailSpeaker.h"

#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "Ink.h"
#include "QmlScene.h"

#include "core/archive/Archive.h"
#include "core/status/StatusTestSupport.h"

#include <fmt/format.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace velmora {
namespace {

using test::eventually;
using namespace std::string_literals;

// Searches depth first through the visual tree, starting with the given item itself, and returns
// the first match or null. The visual tree also reaches items that delegates and overlays add. The
// starting item must not be null.
QQuickItem* find(QQuickItem* under, const QString& name) {
  if (under->objectName() == name) return under;
  for (auto* child : under->childItems())
    if (auto* found = find(child, name)) return found;
  return nullptr;
}

struct RecordingDetailViewTest : test::ComposedAppTest {
  test::ComposedApp model = modelPlayingTones();
  // Declared after the model and so destroyed before it, while the objects the QML refers to still
  // exist.
  std::unique_ptr<test::QmlScene> scene;

  // Every recording's audio is a 30-second tone.
  test::ComposedApp modelPlayingTones() {
    // The hook has to be set before startedModel composes the app, or the app would be built
    // without this probe.
    adjustDependencies = [](AppComposition::Dependencies& dependencies) {
      dependencies.platform.durationProbe = [](const std::filesystem::path&) { return std::optional(30.0); };
    };
    return startedModel();
  }

  // A recording whose audio is the tone, with a summary when given.
  std::filesystem::path addRecording(const std::string& id, std::optional<std::string> summary = std::nullopt,
                                     const std::string& transcript = threeTurnsJson,
                                     std::optional<std::string> title = std::nullopt) {
    auto manifest = test::plaudRecording(id, test::at("2025-03-01T09:00:00Z"));
    // Agrees with the 30 seconds of the tone and of the duration probe.
    manifest.durationMs = 30000;
    if (title) manifest.title = TitleEntry{*title, manifest.startAt};
    manifest.transcript = test::transcriptOf(test::audioDigest);
    if (summary)
      manifest.summary =
          SummaryEntry{"Plan", "summary.md", "local", "qwen", "0", test::at("2025-03-01T10:00:00Z")};
    const auto& config = *model.session().config();
    return Archive(config.paths.archive, "UTC").createFolder(id, manifest.startAt, [&](const auto& staging) {
      const auto audio = staging / "audio.ogg";
      // The type is given explicitly, since the name ends in .ogg while WAV data is written. Needs
      // sox on the path; the exit code is checked so that a missing tool fails here and not later
      // in the player.
      const auto tone = "sox -n -r 16000 -c 1 -t wav '" + audio.string() + "' synth 30 sine 440";
      ASSERT_EQ(std::system(tone.c_str()), 0);
      // The size is known only once the tone exists, so the manifest is completed here and written
      // last, after the files it describes.
      manifest.audio->bytes = std::filesystem::file_size(audio);
      test::writeFile(staging / ".transcript.json", transcript);
      test::writeFile(staging / "transcript.md", "# T\n");
      if (summary) test::writeFile(staging / "summary.md", *summary);
      Archive::writeManifest(manifest, staging);
    });
  }

  RecordingDetailModel& detail() const { return model.detail(); }

  void makeScene() {
    scene = std::make_unique<test::QmlScene>(
        "RecordingDetailView { width: 900; height: 700 }", QSize(900, 700),
        QVariantMap{{"detail", QVariant::fromValue(&detail())},
                    {"status", QVariant::fromValue(&model.app().status())},
                    {"recordings", QVariant::fromValue<QObject*>(&model.recordings())}});
  }

  // Opens the recording and shows the view once its detail is loaded.
  void show(const std::string& id) {
    detail().openRecording(id);
    makeScene();
    // The item is looked up on each poll, as it may not exist yet when the scene has just been
    // made.
    ASSERT_TRUE(eventually([&] { return item("content") && item("content")->isVisible(); }));
    scene->settle();
  }

  // Popovers lie in the window's overlay, outside the view.
  QQuickItem* item(const QString& name) const { return find(scene->window().contentItem(), name); }
  // Names such as turnText repeat in each row, so the search is limited to one parent. That parent
  // must exist, because find dereferences it.
  QQuickItem* in(const QString& parent, const QString& name) const { return find(item(parent), name); }
  QString text(QQuickItem* shown) const { return shown->property("text").toString(); }

  // The key goes to the window, so the item that has the focus decides what it does.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&scene->window(), key, modifiers);
    scene->settle();
  }
  // Sends one key click per character and settles once at the end. The conversion to Latin-1
  // limits it to characters of that set.
  void type(const QString& typed) {
    for (const auto c : typed) QTest::keyClick(&scene->window(), c.toLatin1());
    scene->settle();
  }
  void selectAll() { key(Qt::Key_A, Qt::ControlModifier); }
  bool idle() const { return !model.session().running(); }

  // The summary's block texts that exist, top to bottom.
  std::vector<QQuickItem*> summaryBlocks() const {
    std::vector<QQuickItem*> blocks;
    // A lambda cannot name itself, so it is handed itself as an argument in order to recurse.
    const auto collect = [&](const auto& self, QQuickItem* under) -> void {
      for (auto* child : under->childItems()) {
        if (child->objectName() == "summaryBlock" && child->isVisible()) blocks.push_back(child);
        self(self, child);
      }
    };
    collect(collect, item("summaryBlocks"));
    // The order of child items need not be the order on screen, so the blocks are sorted by their
    // position.
    std::sort(blocks.begin(), blocks.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return blocks;
  }
  // What the user sees of the summary: the texts of its blocks, one after the other.
  QString shownSummary() const {
    QString shown;
    for (auto* block : summaryBlocks()) {
      QString text;
      // Asks the text item for its characters from 0 to its length, which gives the text as
      // displayed, without the Markdown signs or rich-text markup that its text property may hold.
      QMetaObject::invokeMethod(block, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                Q_ARG(int, block->property("length").toInt()));
      shown += text;
    }
    return shown;
  }
};

TEST_F(RecordingDetailViewTest, EscapeGoesBackUnlessATitleIsBeingRenamed) {
  addRecording("rec");
  show("rec");
  scene->click(item("rename"));
  ASSERT_TRUE(item("renameField")->isVisible());
  // The first Escape is used up by the rename field; only the next one, with the field closed,
  // leaves the detail.
  key(Qt::Key_Escape);
  EXPECT_FALSE(item("renameField")->isVisible());
  EXPECT_EQ(detail().openRecordingID(), "rec");

  key(Qt::Key_Escape);
  EXPECT_EQ(detail().openRecordingID(), std::nullopt);
  EXPECT_TRUE(model.session().services().player().url().isEmpty());

  // Back while the detail is still loading: the load that ends later changes nothing.
  detail().openRecording("rec"s);
  scene->click(item("back"));
  // No signal tells that a load was dropped, so the test waits long enough for a late one to do
  // its harm.
  QTest::qWait(300);
  EXPECT_EQ(detail().openRecordingID(), std::nullopt);
  EXPECT_EQ(detail().detail(), std::nullopt);
}

TEST_F(RecordingDetailViewTest, ARenameClosesWhenSavedAndKeepsTheTypedTitleWhenRefused) {
  addRecording("rec");
  show("rec");
  // Without a title of its own the recording shows another text here, kept to prove below that the
  // rename replaced it.
  const auto date = text(item("title"));
  scene->click(item("title"));
  // Without a title of its own the field starts empty, not with the date.
  EXPECT_EQ(text(item("titleField")), "");
  type("Planning");
  key(Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return !item("renameField")->isVisible(); }));
  EXPECT_TRUE(eventually([&] { return text(item("title")) == "Planning"; }))
      << text(item("title")).toStdString();
  EXPECT_NE(date, "Planning");

  scene->click(item("rename"));
  EXPECT_EQ(text(item("titleField")), "Planning");
  selectAll();
  const QString tooLong(130, 'x');
  type(tooLong);
  key(Qt::Key_Return);
  // Waits for the coordinator to be idle as well, so the refusal is complete before the field is
  // checked for still being open.
  ASSERT_TRUE(eventually([&] { return item("message")->isVisible() && idle(); }));
  EXPECT_FALSE(text(item("message")).isEmpty());
  EXPECT_TRUE(item("renameField")->isVisible());
  EXPECT_EQ(text(item("titleField")), tooLong);
}

TEST_F(RecordingDetailViewTest, AnEditedTurnIsSavedAndCancellingKeepsTheText) {
  addRecording("rec");
  show("rec");
  auto* row = item("turn1");
  ASSERT_NE(row, nullptr);
  // Edit appears only on the row under the pointer, so the pointer has to rest there before the
  // click.
  QTest::mouseMove(&scene->window(), scene->centre(row));
  scene->settle();
  auto* edit = in("turn1", "turnEdit");
  ASSERT_TRUE(edit->isVisible());
  scene->click(edit);
  // The text area exists only while its turn is edited, so a null here or below means the editor
  // is closed.
  ASSERT_NE(in("turn1", "turnTextArea"), nullptr);
  // The Space key types into the editor instead of playing.
  selectAll();
  type("  Hello again ");
  EXPECT_FALSE(model.session().services().player().isPlaying());
  key(Qt::Key_Escape);
  EXPECT_EQ(in("turn1", "turnTextArea"), nullptr);
  EXPECT_EQ(text(in("turn1", "turnText")), "Hi");
  EXPECT_EQ(detail().openRecordingID(), "rec");

  QTest::mouseMove(&scene->window(), scene->centre(item("turn1")));
  scene->click(in("turn1", "turnEdit"));
  selectAll();
  type("  Hello again ");
  {
    // A job that starts meanwhile holds the save back and says why; the text stays.
    test::SlotJob job(*model.session().coordinator(), JobKind::sync);
    // Looked up again on each poll through its row. The button follows the coordinator, so its
    // state changes only after the job has really started.
    ASSERT_TRUE(eventually([&] { return !in("turn1", "turnSave")->isEnabled(); }));
    EXPECT_TRUE(in("turn1", "turnBusyNote")->isVisible());
    // The shortcut must respect the same condition as the disabled button: the editor stays open.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_NE(in("turn1", "turnTextArea"), nullptr);
  }
  ASSERT_TRUE(eventually([&] { return in("turn1", "turnSave")->isEnabled(); }));
  EXPECT_EQ(text(in("turn1", "turnTextArea")), "  Hello again ");
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(eventually([&] { return in("turn1", "turnTextArea") == nullptr; }));
  // The typed spaces at both ends are gone: "  Hello again " is stored as "Hello again".
  ASSERT_TRUE(eventually([&] { return text(in("turn1", "turnText")) == "Hello again"; }));
  EXPECT_TRUE(in("turn1", "editedMark")->isVisible());
  EXPECT_FALSE(in("turn0", "editedMark")->isVisible());

  // Revert from the context menu stores the text without the correction.
  QTest::mouseClick(&scene->window(), Qt::RightButton, {}, scene->centre(in("turn1", "turnText")));
  scene->settle();
  auto* revert = item("menuRevert");
  // A menu entry can be visible before it is laid out. Waiting for a height makes sure that the
  // click at its centre hits it.
  ASSERT_TRUE(eventually([&] { return revert->isVisible() && revert->height() > 0; }));
  scene->click(revert);
  EXPECT_TRUE(eventually([&] { return text(in("turn1", "turnText")) == "Hi"; }));
  EXPECT_FALSE(in("turn1", "editedMark")->isVisible());
}

// The text in the turn editor keeps clear of its outline on every side.
TEST_F(RecordingDetailViewTest, TheTurnEditorsTextStandsInsideItsOutline) {
  addRecording("rec");
  show("rec");
  QTest::mouseMove(&scene->window(), scene->centre(item("turn1")));
  scene->settle();
  scene->click(in("turn1", "turnEdit"));
  auto* area = in("turn1", "turnTextArea");
  ASSERT_NE(area, nullptr);
  // A visible cursor would count as ink and could be measured in place of the first letter.
  area->setProperty("cursorVisible", false);
  scene->settle();
  const auto image = scene->grab();
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  image.save(QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/turn-editor.png"));

  const QRect outline = area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).toAlignedRect();
  // Taken near the bottom in the middle, 3 pixels above the last row, where the short text does
  // not reach. This colour is what the ink is told apart from.
  const QColor background = image.pixelColor(outline.center().x(), outline.bottom() - 3);
  // The ink of the text, inside the 1-pixel outline and its antialiased edge.
  const auto ink = test::inkWithin(image, outline.adjusted(2, 2, -2, -2), background);
  ASSERT_FALSE(ink.isEmpty());
  // The search begins 2 pixels inside the outline, so a distance of 7 on the left and 6 at the top
  // can only come from the text's own padding.
  EXPECT_GE(ink.left() - outline.left(), 7);
  EXPECT_GE(ink.top() - outline.top(), 6);
}

TEST_F(RecordingDetailViewTest, EscapeInTheRenameFieldLeavesATurnBeingEditedAlone) {
  addRecording("rec");
  show("rec");
  QTest::mouseMove(&scene->window(), scene->centre(item("turn1")));
  scene->settle();
  scene->click(in("turn1", "turnEdit"));
  selectAll();
  type("Changed");
  // Two editors are open now and the rename field has the focus, so Escape must close that one and
  // go no further.
  scene->click(item("rename"));
  ASSERT_TRUE(item("renameField")->isVisible());
  key(Qt::Key_Escape);
  EXPECT_FALSE(item("renameField")->isVisible());
  ASSERT_NE(in("turn1", "turnTextArea"), nullptr);
  EXPECT_EQ(text(in("turn1", "turnTextArea")), "Changed");
  EXPECT_EQ(detail().openRecordingID(), "rec");
}

TEST_F(RecordingDetailViewTest, SelectedTranscriptTextIsCopiedFromTheMenuAndWithCtrlC) {
  addRecording("rec");
  show("rec");
  auto* turnText = in("turn1", "turnText");
  const auto y = turnText->height() / 2;
  QTest::mousePress(&scene->window(), Qt::LeftButton, {}, scene->at(turnText, {0, y}));
  QTest::mouseMove(&scene->window(), scene->at(turnText, {turnText->width() - 1, y}));
  // The drag ends one pixel short of the right edge, so the release still falls within the text.
  QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, scene->at(turnText, {turnText->width() - 1, y}));
  scene->settle();
  ASSERT_EQ(turnText->property("selectedText").toString(), "Hi");
  // The drag selects; it neither plays nor takes Space away.
  EXPECT_FALSE(model.session().services().player().isPlaying());

  QGuiApplication::clipboard()->clear();
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hi");

  // Cleared again, so the text found below must come from the menu and not from the shortcut
  // before.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(&scene->window(), Qt::RightButton, {}, scene->centre(turnText));
  scene->settle();
  auto* copy = item("menuCopy");
  ASSERT_TRUE(eventually([&] { return copy->isVisible() && copy->height() > 0; }));
  EXPECT_TRUE(copy->isEnabled());
  scene->click(copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hi");
}

TEST_F(RecordingDetailViewTest, ATurnsTimeTakesTheKeysPlaysOnReturnAndOpensTheTurnsMenu) {
  addRecording("rec");
  show("rec");
  auto* time = in("turn1", "turnTime");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->property("text").toString(), "00:00:10");
  // The reason matters: focus that arrives by Tab shows the ring, as it would for someone using
  // the keyboard.
  time->forceActiveFocus(Qt::TabFocusReason);
  scene->settle();
  EXPECT_TRUE(find(time, "focusRing")->isVisible());

  key(Qt::Key_Return);
  auto& player = model.session().services().player();
  // The turn starts at 10 seconds, so a player that merely began from the start would not satisfy
  // this in its first moments.
  EXPECT_TRUE(eventually([&] { return player.isPlaying() && player.time() >= 10; }));
  player.pause();

  // A menu is an object but not an item of the visual tree, so it is searched among the row's
  // object children.
  auto* menu = item("turn1")->findChild<QObject*>("turnMenu");
  ASSERT_NE(menu, nullptr);
  for (const auto& [opener, modifiers] :
       {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(opener);
    key(opener, modifiers);
    ASSERT_TRUE(eventually([&] { return menu->property("visible").toBool(); }));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(eventually([&] { return !menu->property("visible").toBool(); }));
    // The focus is set anew, so the second way of opening the menu starts from the same control as
    // the first.
    time->forceActiveFocus(Qt::TabFocusReason);
  }
}

TEST_F(RecordingDetailViewTest, SpeakersAreNamedForTheRecordingOrForEveryRecording) {
  addRecording("rec");
  show("rec");
  struct Case {
    QString chip;
    QString name;
  };
  // Escape closes the popover, not the detail.
  scene->click(item("chip_speaker_0"));
  ASSERT_TRUE(
      eventually([&] { return item("speakerNameField") && item("speakerNameField")->hasActiveFocus(); }));
  key(Qt::Key_Escape);
  // The field exists only while the popover is open, so its absence shows that the popover has
  // closed.
  EXPECT_TRUE(eventually([&] { return item("speakerNameField") == nullptr; }));
  EXPECT_EQ(detail().openRecordingID(), "rec");

  for (const auto& c : {Case{"chip_speaker_0", "Dana"}, Case{"chip_voice_anna", "Anna"}}) {
    SCOPED_TRACE(c.chip.toStdString());
    scene->click(item(c.chip));
    auto* field = item("speakerNameField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(eventually([&] { return field->hasActiveFocus(); }));
    type(c.name);
    key(Qt::Key_Return);
    // The chip is looked up by name on each poll, because the reload after saving may replace it
    // and leave an earlier pointer dangling.
    EXPECT_TRUE(
        eventually([&] { return item(c.chip)->property("speaker").value<DetailSpeaker>().label == c.name; }));
    EXPECT_TRUE(eventually([&] { return item("speakerNameField") == nullptr; }));
    EXPECT_EQ(detail().openRecordingID(), "rec");
  }
  // Only the library voice reaches the configuration. The name for the numbered speaker stays with
  // this recording, so "Dana" must not appear here.
  EXPECT_EQ(Config::load(folder.path(), environment()).settings.transcription.speakerNames,
            (std::map<std::string, std::string>{{"voice_anna", "Anna"}}));
}

// Whatever closes an editor or a popover gives the keys back to the control
// that opened it, also when the detail reloaded around it.
TEST_F(RecordingDetailViewTest, SavingATurnOrASpeakersNameGivesTheKeysBackToItsControl) {
  addRecording("rec");
  show("rec");
  // Finds the control afresh on each poll and accepts that it may be missing for a moment while
  // the detail reloads around it.
  const auto focusedIs = [&](const QString& parent, const QString& name) {
    return eventually([&] {
      auto* control = in(parent, name);
      return control && control->hasActiveFocus();
    });
  };
  // Names the item that has the focus instead, for the message of a failed check.
  const auto focusName = [&] {
    auto* focused = scene->window().activeFocusItem();
    return focused ? focused->objectName().toStdString() + " " + focused->metaObject()->className()
                   : std::string("nothing");
  };
  QTest::mouseMove(&scene->window(), scene->centre(item("turn1")));
  scene->settle();
  scene->click(in("turn1", "turnEdit"));
  ASSERT_TRUE(eventually(
      [&] { return in("turn1", "turnTextArea") && in("turn1", "turnTextArea")->hasActiveFocus(); }));
  selectAll();
  type("Hi again");
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(eventually([&] { return text(in("turn1", "turnText")) == "Hi again"; }));
  EXPECT_TRUE(focusedIs("turn1", "turnTime")) << focusName();

  // The turn's own speaker (a library voice) and a chip of the header, which
  // the reload after the save makes anew.
  struct Case {
    QString turn;
    QString chip;
    QString name;
  };
  for (const auto& c : {Case{"turn1", "chip_voice_anna", "Dana"}, Case{"", "chip_speaker_0", "Eli"}}) {
    SCOPED_TRACE(c.name.toStdString());
    // A function and not a pointer, since the item clicked may be gone once the name is saved; the
    // focus must be on whichever item then carries the name.
    const auto opener = [&] { return c.turn.isEmpty() ? item(c.chip) : in(c.turn, "turnSpeaker"); };
    ASSERT_NE(opener(), nullptr);
    scene->click(opener());
    ASSERT_TRUE(
        eventually([&] { return item("speakerNameField") && item("speakerNameField")->hasActiveFocus(); }));
    // Replaces whatever the field holds, so the typed name is the whole name.
    selectAll();
    type(c.name);
    key(Qt::Key_Return);
    ASSERT_TRUE(
        eventually([&] { return item(c.chip)->property("speaker").value<DetailSpeaker>().label == c.name; }));
    EXPECT_TRUE(eventually([&] { return opener()->hasActiveFocus(); })) << focusName();
  }
}

TEST_F(RecordingDetailViewTest, LongNamesAndStackedMarksStayInsideTheirPlaces) {
  // Speaker names as long as a title may be, with no space to wrap at.
  const auto longName = std::string(120, 'W');
  Settings settings;
  settings.transcription.speakerNames = {{"voice_anna", longName}};
  // Written before the model is made anew, as the new app reads the names from the settings when
  // it starts.
  writeSettings(settings);
  model = modelPlayingTones();
  std::string marks;
  // Seven marks sixty times make the 420 combining marks of the title below.
  for (int i = 0; i < 60; ++i) marks += "\u0301\u0302\u0303\u0304\u0306\u0307\u0308";
  addRecording("plain", std::nullopt, threeTurnsJson, "Plan");
  // One letter under 420 combining marks: a single character, as tall as the window.
  addRecording("stacked", std::nullopt, threeTurnsJson, "e" + marks);

  // What is drawn above the title: the bar of Back and the actions.
  const auto above = [&] {
    auto* title = item("title");
    return scene->grab().copy(
        QRect(QPoint(0, 0), QSize(scene->window().width(), scene->at(title, {0, 0}).y())));
  };
  show("plain");
  const auto bar = above();
  show("stacked");
  // The two recordings differ in their title, so the strip above it must be identical pixel for
  // pixel unless the marks spill into it.
  EXPECT_TRUE(above() == bar) << "the title's marks are drawn above it";

  auto* flow = item("speakers");
  auto* chip = item("chip_voice_anna");
  ASSERT_NE(chip, nullptr);
  // The chip's right edge, expressed in the flow's coordinates, must not pass the flow's own
  // width.
  EXPECT_LE(chip->mapToItem(flow, {chip->width(), 0}).x(), flow->width());
  auto* label = chip->property("contentItem").value<QQuickItem*>();
  EXPECT_TRUE(label->property("truncated").toBool());
  EXPECT_LE(label->mapToItem(chip, {label->width(), 0}).x(), chip->width());

  // The turn's speaker is cut short of the row's end and of Edit under the pointer.
  auto* row = item("turn1");
  QTest::mouseMove(&scene->window(), scene->centre(row));
  scene->settle();
  auto* speaker = in("turn1", "turnSpeaker");
  auto* edit = in("turn1", "turnEdit");
  ASSERT_TRUE(edit->isVisible());
  // Both edges are mapped into the row, because the two controls need not share a parent: the name
  // has to end before Edit begins.
  EXPECT_LE(speaker->mapToItem(row, {speaker->width(), 0}).x(), edit->mapToItem(row, {0, 0}).x());
  EXPECT_LE(speaker->height(), edit->height());
  auto* speakerLabel = speaker->property("contentItem").value<QQuickItem*>();
  // The painted width shows what is drawn, which could exceed the width of the control if the text
  // were not cut.
  EXPECT_LE(speakerLabel->property("paintedWidth").toDouble(), speaker->width());
  // A short name that has the room is whole.
  auto* shortName = in("turn2", "turnSpeaker")->property("contentItem").value<QQuickItem*>();
  EXPECT_FALSE(shortName->property("truncated").toBool()) << text(shortName).toStdString();
}

TEST_F(RecordingDetailViewTest, TheTabsKeepTheirPlacesWhicheverIsSelected) {
  addRecording("rec", "# Plan\n");
  show("rec");
  auto* transcriptTab = item("transcriptTab");
  auto* summaryTab = item("summaryTab");
  // Settles first, so a change of layout caused by the last click is included, and returns scene
  // coordinates that can be compared directly.
  const auto places = [&] {
    scene->settle();
    return std::vector<QRectF>{
        transcriptTab->mapRectToScene({0, 0, transcriptTab->width(), transcriptTab->height()}),
        summaryTab->mapRectToScene({0, 0, summaryTab->width(), summaryTab->height()})};
  };
  const auto before = places();
  scene->click(summaryTab);
  EXPECT_EQ(places(), before);
  scene->click(transcriptTab);
  EXPECT_EQ(places(), before);
}

TEST_F(RecordingDetailViewTest, CopyPutsTheSummaryMarkdownOnTheClipboard) {
  addRecording("rec", "# Plan\n\n- **one**\n- two\n");
  show("rec");
  QGuiApplication::clipboard()->setText("before");
  scene->click(item("summaryTab"));
  ASSERT_TRUE(item("summary")->isVisible());
  EXPECT_FALSE(item("transcript")->isVisible());
  // The Markdown is styled, not shown.
  EXPECT_EQ(shownSummary(),
            QString("Plan\n\n  \u2022 one\n  \u2022 two").replace('\n', QChar::LineSeparator));
  EXPECT_FALSE(item("noSummary")->isVisible());

  QQuickItem* copy = nullptr;
  for (auto* candidate : item("summaryRow")->childItems())
    if (candidate->objectName() == "summaryCopy") copy = candidate;
  ASSERT_NE(copy, nullptr);
  scene->click(copy);
  // The clipboard receives the Markdown source, unlike the text on screen, and without the newline
  // at the end of the file.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "# Plan\n\n- **one**\n- two");

  // The tab stays across a reload of the detail.
  bool reloaded = false;
  detail().loadDetail([&] { reloaded = true; });
  ASSERT_TRUE(eventually([&] { return reloaded; }));
  scene->settle();
  EXPECT_TRUE(item("summary")->isVisible());
}

// A summary as large as is ever read opens at once: only the blocks in
// sight are made and laid out, at the top and after a jump to the end.
TEST_F(RecordingDetailViewTest, AMultiMegabyteSummaryMakesOnlyTheBlocksInSight) {
  std::string summary;
  std::string last;
  int blocks = 0;
  // Stops within 200 bytes of 16 MiB. A block is far shorter than that, so the last one cannot
  // carry the summary over the limit that the reader accepts.
  for (; summary.size() < (std::size_t{16} << 20) - 200; ++blocks) {
    const bool item = blocks % 2 == 0;
    summary += item ? fmt::format("- item {} with **strong** words\n\n", blocks)
                    : fmt::format("Paragraph {} with *emphasis* and [a link](https://x.test).\n\n", blocks);
    last = item ? fmt::format("item {} with strong words", blocks)
                : fmt::format("Paragraph {} with emphasis and a link.", blocks);
  }
  addRecording("rec", summary);
  show("rec");
  scene->click(item("summaryTab"));
  auto* list = item("summaryBlocks");
  // The list knows the full number of blocks, while the checks below count those for which items
  // exist; the gap between the two is what keeps opening fast.
  ASSERT_TRUE(eventually([&] { return list->property("count").toInt() == blocks; }));
  scene->settle();
  const auto inSight = [&] { return summaryBlocks().size(); };
  EXPECT_GT(inSight(), 0u);
  EXPECT_LT(inSight(), 100u);
  EXPECT_TRUE(shownSummary().startsWith(QString::fromUtf8("  \u2022 item 0 with strong words")));

  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  scene->settle();
  EXPECT_LT(inSight(), 100u);
  // The text of the last block must be there after the jump, so a low number of items cannot come
  // from blocks that were never made.
  EXPECT_TRUE(shownSummary().endsWith(QString::fromStdString(last)))
      << shownSummary().right(200).toStdString();
}

// Once the user lets go of the scroll bar at the end of a long summary,
// nothing in the view moves on, so the window draws nothing more.
TEST_F(RecordingDetailViewTest, TheSummaryComesToRestWhenTheScrollBarIsLetGo) {
  std::string summary;
  for (int block = 0; summary.size() < (std::size_t{1} << 20); ++block)
    summary += block % 3 == 0 ? fmt::format("## Part {}\n\n", block)
                              : fmt::format("Paragraph {} with *emphasis*, long enough to wrap onto a second "
                                            "line of the view at this width, and then some more words.\n\n",
                                            block);
  addRecording("rec", summary);
  show("rec");
  scene->click(item("summaryTab"));
  auto* list = item("summaryBlocks");
  ASSERT_TRUE(eventually([&] { return list->property("count").toInt() > 0; }));
  scene->settle();
  QQuickItem* bar = nullptr;
  // The scroll bar is recognised by its class among the list's direct children.
  for (auto* child : list->childItems())
    if (child->inherits("QQuickScrollBar")) bar = child;
  ASSERT_TRUE(bar);

  const auto along = [&](double y) { return scene->at(bar, QPointF(bar->width() / 2, y)); };
  QTest::mousePress(&scene->window(), Qt::LeftButton, {}, along(4));
  for (int step = 1; step <= 20; ++step) {
    // Moves in twenty steps from 4 pixels below the top to 4 above the bottom; step 10, for
    // example, is at half the height. The short waits let frames be drawn in between, as in a real
    // drag.
    QTest::mouseMove(&scene->window(), along(4 + (bar->height() - 8) * step / 20));
    QTest::qWait(16);
  }
  QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, along(bar->height() - 4));
  scene->settle();
  // Makes sure that the drag did scroll the list; a view that never moved would pass the check for
  // rest without proving anything.
  EXPECT_GT(list->property("contentY").toDouble(), list->property("contentHeight").toDouble() / 2);

  // The scroll bar's own fade after the release ends first.
  QTest::qWait(500);
  int frames = 0;
  // The signal comes once for each frame the window prepares, so a count of 0 over half a second
  // means that nothing asks for redrawing.
  QObject::connect(&scene->window(), &QQuickWindow::afterAnimating, list, [&] { ++frames; });
  QTest::qWait(500);
  EXPECT_EQ(frames, 0);
}

TEST_F(RecordingDetailViewTest, ThePlayingTurnFollowsThePlayersPosition) {
  addRecording("rec");
  show("rec");
  auto& player = model.session().services().player();
  const auto playing = [&](const QString& row) { return in(row, "playingMark")->isVisible(); };
  // The first turn starts at 0.
  EXPECT_TRUE(playing("turn0"));

  // The second turn starts at 10 seconds, so 10.5 lies within it, and 0.2 below lies in the first.
  // The player is paused: the mark follows the position alone.
  player.seek(10.5);
  scene->settle();
  EXPECT_TRUE(playing("turn1"));
  EXPECT_FALSE(playing("turn0"));
  player.seek(0.2);
  scene->settle();
  EXPECT_TRUE(playing("turn0"));
  EXPECT_FALSE(playing("turn1"));

  // A click on a row plays from its start; Space pauses.
  scene->click(in("turn2", "turnText"));
  EXPECT_TRUE(eventually([&] { return player.isPlaying() && playing("turn2"); }));
  key(Qt::Key_Space);
  EXPECT_FALSE(player.isPlaying());
  key(Qt::Key_Space);
  EXPECT_TRUE(player.isPlaying());
  key(Qt::Key_Space);
}

TEST_F(RecordingDetailViewTest, DeleteAsksForThisRecordingAndWaitsForTheRunningJob) {
  addRecording("rec");
  show("rec");
  // Transcribing again waits for a speech key here, and says so.
  EXPECT_FALSE(item("retranscribe")->isEnabled());
  EXPECT_FALSE(model.recordings().retranscribeUnavailableReasonText().isEmpty());

  scene->click(item("delete"));
  // The view only asks: the request names the recording and whether it is to go from Plaud too,
  // and nothing is deleted before the confirmation.
  const auto request = item("deleteConfirmation")->property("request").toMap();
  EXPECT_EQ(request.value("ids").toStringList(), QStringList{"rec"});
  EXPECT_TRUE(request.value("fromPlaud").toBool());
  QMetaObject::invokeMethod(item("deleteConfirmation"), "dismissed");
  scene->settle();
  // A cleared request may arrive as an invalid variant or as a null one, so either counts as none.
  EXPECT_FALSE(item("deleteConfirmation")->property("request").isValid() &&
               !item("deleteConfirmation")->property("request").isNull());

  test::SlotJob job(*model.session().coordinator(), JobKind::sync);
  ASSERT_TRUE(eventually([&] { return !item("delete")->isEnabled(); }));
  // Showing the folder changes nothing in the archive, so it need not wait for the job as Delete
  // does.
  EXPECT_TRUE(item("showInFileManager")->isEnabled());
  job.end();
  EXPECT_TRUE(eventually([&] { return item("delete")->isEnabled(); }));
}

TEST_F(RecordingDetailViewTest, ADetailThatCannotBeShownSaysWhyWithOnlyBack) {
  // The manifest still lists the transcript; only its file is gone.
  std::filesystem::remove(addRecording("rec") / ".transcript.json");
  detail().openRecording("rec"s);
  // The helper show cannot be used, since it waits for the content, which does not appear here.
  makeScene();
  ASSERT_TRUE(eventually([&] { return item("detailError")->isVisible(); }));
  EXPECT_EQ(text(item("detailError")), "The recording has no transcript");
  EXPECT_FALSE(item("loading")->isVisible());
  EXPECT_FALSE(item("showInFileManager")->isVisible());
  EXPECT_FALSE(item("delete")->isVisible());
  EXPECT_TRUE(item("back")->isVisible());
}

TEST_F(RecordingDetailViewTest, WithoutItsAudioFileThePlayerBarIsDisabledAndSaysWhy) {
  // Removed before the detail is opened, so the view finds the file missing from the start.
  std::filesystem::remove(addRecording("rec") / "audio.ogg");
  show("rec");
  EXPECT_FALSE(item("playerControls")->isEnabled());
  EXPECT_EQ(text(item("playerNote")), "The audio file is missing; the next sync downloads it again");
  // Rows of a recording without audio do not play.
  scene->click(in("turn2", "turnText"));
  // The click would otherwise seek to the start of the third turn; a position still at 0 shows
  // that it was ignored.
  EXPECT_DOUBLE_EQ(model.session().services().player().time(), 0);
}

// A rename moves the folder: the player loads the file anew where it stood,
// and the length is unknown until the new file is read.
TEST_F(RecordingDetailViewTest, ThePositionSliderAndTheTimeAgreeAcrossAReloadOfTheFile) {
  const auto folder = addRecording("rec");
  show("rec");
  auto& player = model.session().services().player();
  // The first file must be read completely before it is exchanged, or the wait after the load
  // could be answered by the old length.
  ASSERT_TRUE(eventually([&] { return player.duration() == 30.0; }));
  const auto moved = folder.parent_path() / "moved.ogg";
  // A copy under another name gives the player a new address to load, as a moved folder would.
  std::filesystem::copy_file(folder / "audio.ogg", moved);
  player.load(QUrl::fromLocalFile(QString::fromStdString(moved.string())), 27, false);
  ASSERT_TRUE(eventually([&] { return player.duration() == 30.0; }));
  scene->settle();
  EXPECT_EQ(text(item("elapsed")), "00:27");
  // 27 of 30 seconds is 0.9 of the way, the same moment that the time beside it shows as 00:27.
  EXPECT_NEAR(item("position")->property("position").toDouble(), 0.9, 0.001);
}

TEST_F(RecordingDetailViewTest, TheSpeedMenuSetsThePlayersRate) {
  addRecording("rec");
  show("rec");
  EXPECT_TRUE(item("playerControls")->isEnabled());
  EXPECT_FALSE(item("playerNote")->isVisible());
  EXPECT_EQ(text(item("speed")->property("contentItem").value<QQuickItem*>()), "1×");
  scene->click(item("speed"));
  auto* rate = item("rate1.5");
  ASSERT_NE(rate, nullptr);
  ASSERT_TRUE(eventually([&] { return rate->isVisible() && rate->height() > 0; }));
  scene->click(rate);
  // The choice must reach the player itself; the label checked next follows from it.
  EXPECT_DOUBLE_EQ(model.session().services().player().rate(), 1.5);
  EXPECT_EQ(text(item("speed")->property("contentItem").value<QQuickItem*>()), "1.5×");

  // Choosing the speed in force again keeps its mark; the others have none.
  const auto marked = [&](const char* name) { return in(name, "checkMark")->isVisible(); };
  scene->click(item("speed"));
  ASSERT_TRUE(eventually([&] { return rate->isVisible() && rate->height() > 0; }));
  EXPECT_TRUE(marked("rate1.5"));
  EXPECT_FALSE(marked("rate1"));
  // Chooses the rate that is already in force. A plain toggle would take the mark away here, which
  // the next opening of the menu checks for.
  scene->click(rate);
  scene->click(item("speed"));
  ASSERT_TRUE(eventually([&] { return rate->isVisible() && rate->height() > 0; }));
  EXPECT_TRUE(marked("rate1.5"));
  EXPECT_DOUBLE_EQ(model.session().services().player().rate(), 1.5);
}

TEST_F(RecordingDetailViewTest, WritingASummaryIsConfirmedNamingTheProvider) {
  addRecording("rec");
  auto settings = model.session().config()->settings;
  settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
  std::optional<std::optional<std::string>> saved;
  model.app().settings().saveSettings(settings, [&](const auto& error) { saved = error; });
  // Waits for the view's condition as well as for the save, so the button is usable once the scene
  // is made.
  ASSERT_TRUE(eventually([&] { return saved.has_value() && detail().canAskForSummary(); }));
  show("rec");
  scene->click(item("summaryTab"));
  EXPECT_TRUE(item("noSummary")->isVisible());
  QQuickItem* write = nullptr;
  for (auto* candidate : item("summaryRow")->childItems())
    if (candidate->objectName() == "summaryRegenerate") write = candidate;
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(text(write), "Write summary…");
  scene->click(write);

  // The dialog is looked up as an object from the scene's root and read through its properties.
  auto* dialog = scene->root()->findChild<QObject*>("summaryConfirmation");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(eventually([&] { return dialog->property("isOpen").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), "Write a summary?");
  // Built from pointer and length, so the name need not end in a null character.
  EXPECT_TRUE(dialog->property("message").toString().contains(QString::fromUtf8(
      displayName(ModelProvider::local).data(), qsizetype(displayName(ModelProvider::local).size()))));
  EXPECT_EQ(dialog->property("confirmTitle").toString(), "Write summary");
  // Escape closes the alert and stays in the detail.
  key(Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !dialog->property("isOpen").toBool(); }));
  EXPECT_TRUE(item("content")->isVisible());
  scene->click(write);
  ASSERT_TRUE(eventually([&] { return dialog->property("isOpen").toBool(); }));
  scene->click(dialog->findChild<QQuickItem*>("cancel"));
  EXPECT_TRUE(eventually([&] { return !dialog->property("isOpen").toBool(); }));
  // Escape and Cancel have both closed the dialog by now, and neither may have started the job.
  EXPECT_FALSE(model.session().running());
}

// A summary over the size the reader takes is the user's file all the same:
// never "No summary yet" with "Write summary…", which would write over it.
TEST_F(RecordingDetailViewTest, ASummaryTooLargeToShowIsOfferedElsewhereAndNeverTakenForNone) {
  const auto folder = addRecording("rec", "# Plan\n");
  // Grows the file to one byte over 16 MiB, the smallest size that is refused. The added bytes
  // read as zeros, and the file stays a real summary on disk.
  std::filesystem::resize_file(folder / "summary.md", (std::size_t{16} << 20) + 1);
  show("rec");
  scene->click(item("summaryTab"));
  EXPECT_FALSE(item("noSummary")->isVisible());
  EXPECT_TRUE(item("summaryTooLarge")->isVisible());
  EXPECT_TRUE(item("summaryOpen")->isVisible());
  EXPECT_TRUE(item("summaryReveal")->isVisible());
  EXPECT_FALSE(item("summaryWarning")->isVisible());
  QQuickItem* regenerate = nullptr;
  for (auto* candidate : item("summaryRow")->childItems())
    if (candidate->objectName() == "summaryRegenerate") regenerate = candidate;
  ASSERT_NE(regenerate, nullptr);
  EXPECT_EQ(text(regenerate), "Regenerate summary…");
  // The dialog is not opened here; its texts already follow from the summary's state and must
  // speak of replacing, not of writing a first one.
  auto* dialog = scene->root()->findChild<QObject*>("summaryConfirmation");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->property("title").toString(), "Regenerate the summary?");
  EXPECT_TRUE(dialog->property("message").toString().contains("replaces the summary"));
  EXPECT_EQ(dialog->property("confirmTitle").toString(), "Regenerate");
}

TEST_F(RecordingDetailViewTest, TheFactsShowTheRecordingsStateOnceTheListHoldsIt) {
  // The rows the launch made of the archive, empty then.
  ASSERT_TRUE(eventually([&] { return model.recordings().recordingsLoadedAt().has_value(); }));
  addRecording("rec");
  show("rec");
  EXPECT_FALSE(item("stateLabel")->isVisible());
  bool loaded = false;
  // The detail alone does not fill in the state; it appears once the list has been loaded again
  // and has a row for this recording.
  model.recordings().loadRecordings(RecordingsModel::ListLoad::shown, [&] { loaded = true; });
  ASSERT_TRUE(eventually([&] { return loaded; }));
  EXPECT_TRUE(eventually([&] { return item("stateLabel")->isVisible(); }))
      << model.recordings().rows().size();
  EXPECT_FALSE(text(item("stateLabel")).isEmpty());
}

TEST_F(RecordingDetailViewTest, ThePictureLeavesThePlayerUsableWhenItGoes) {
  addRecording("rec");
  {
    // The picture is shown and destroyed within this block, before the detail opens, while the
    // player it was given lives on in the model.
    test::QmlScene picture("PlayerPicture { width: 320; height: 180 }", QSize(320, 180),
                           {{"player", QVariant::fromValue(detail().player())}});
  }
  show("rec");
  auto& player = model.session().services().player();
  player.play();
  // Asks for a position past 0 as well, so the player must really advance and not just report that
  // it plays.
  EXPECT_TRUE(eventually([&] { return player.isPlaying() && player.time() > 0; }));
  player.pause();
}

TEST_F(RecordingDetailViewTest, TheListFollowsThePlayingTurnOnlyWhilePlaying) {
  // Sixty turns of two speakers, half a second each.
  std::string words;
  // Turn n runs from n / 2 seconds for 0.4 seconds, so turn 50 starts at 25. The speakers
  // alternate from word to word, which makes each word a turn of its own.
  for (int index = 0; index < 60; ++index)
    words += (index ? "," : "") + fmt::format(R"({{"text":"Turn {0}","type":"word","start":{1},"end":{2},)"
                                              R"("speaker_id":"speaker_{3}"}})",
                                              index, index * 0.5, index * 0.5 + 0.4, index % 2);
  addRecording("rec", std::nullopt, R"({"language_code":"en","text":"","words":[)" + words + "]}");
  show("rec");
  QQuickItem* list = nullptr;
  // The list is recognised by its class among the transcript's direct children.
  for (auto* child : item("transcript")->childItems())
    if (child->inherits("QQuickListView")) list = child;
  ASSERT_NE(list, nullptr);
  auto& player = model.session().services().player();

  // Paused, a seek moves the mark but not the list.
  player.seek(25);
  scene->settle();
  // The list rests at -10 when it is at its top, so this means it has not scrolled although turn
  // 50 is now marked.
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), -10);

  player.play();
  ASSERT_TRUE(eventually([&] { return player.isPlaying(); }));
  // Turn 54 starts at 27 seconds, far below the first screen, so following it has to scroll the
  // list a long way down.
  player.seek(27);
  EXPECT_TRUE(eventually([&] { return list->property("contentY").toDouble() > 500; }));
  player.pause();
}

} // namespace
} // namespace velmora
