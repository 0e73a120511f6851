/*
 * Starts the application as a process of its own under X and checks what its accessibility tree
 * offers a screen reader: roles, names, texts, values, states and focus. A test first puts what it
 * needs into a temporary folder, such as a recording, settings or a key file, then launches the
 * application on that folder and attaches a Reader by process id. The interface comes up over
 * time, so tests wait for a telling node before they read the tree. A read gives a flat list of
 * elements as they were at that moment, which inOrder and first search; a node kept from it can be
 * pressed or asked again later.
 */
#include "AccessibleApp.h"
#include "ComposedAppFixture.h"
#include "LaunchedApp.h"

#include "core/archive/Archive.h"
#include "core/settings/SettingsStore.h"
#include "core/status/DeleteConfirmation.h"
#include "core/status/StatusTestSupport.h"
#include "support/FakeElevenLabs.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QTest>

namespace velmora {
namespace {

using Reader = test::AccessibleApp;
using State = Reader::State;

// What a screen reader says of a node: its role and its name or its text.
struct Said {
  QString role;
  QString words;
};

// The comparison is exact, case included. Either the name or the text may match, so a label and a
// paragraph can be expected in the same way. Empty words match a node of that role whose name or
// text is empty, which the checks for an unnamed page tab list rely on.
bool says(const Reader::Element& element, const Said& said) {
  return element.role == said.role && (element.name == said.words || element.text == said.words);
}

// Whether the nodes say these, each after the one before.
testing::AssertionResult inOrder(const std::vector<Reader::Element>& elements,
                                 const std::vector<Said>& expected) {
  // Marks where the search for the next expectation begins. Other nodes may stand between two
  // matches, so the expected list needs only the nodes that matter, not the whole tree.
  auto next = elements.begin();
  for (const auto& said : expected) {
    // Searching on from the last match, not from the beginning, is what checks the order: a node
    // that stands only before that match counts as missing.
    next = std::find_if(next, elements.end(),
                        [&](const Reader::Element& element) { return says(element, said); });
    if (next == elements.end()) {
      QString lines;
      // The failure message shows the tree by indentation, two spaces for each level, so a node at
      // depth 3 is set in by six.
      for (const auto& element : elements) lines += QString(element.depth * 2, ' ') + element.line() + '\n';
      return testing::AssertionFailure() << "no " << said.role.toStdString() << " \""
                                         << said.words.toStdString() << "\" in its place among\n"
                                         << lines.toStdString();
    }
    // Stepping past the match keeps one node from meeting two expectations: the same words
    // expected twice need two nodes. The return above has ruled out the end, so the step is valid.
    ++next;
  }
  return testing::AssertionSuccess();
}

// Gives the first match as a copy, so the result stays valid when the list was a temporary, as in
// first(reader.read(trash), ...). Its states are those of the read and don't follow the
// application afterwards.
std::optional<Reader::Element> first(const std::vector<Reader::Element>& elements, const Said& said) {
  const auto found = std::find_if(elements.begin(), elements.end(),
                                  [&](const Reader::Element& element) { return says(element, said); });
  return found == elements.end() ? std::nullopt : std::optional(*found);
}

// The application under X as a screen reader reads it, on a new user's
// archive with one recording: three turns of two speakers and a summary.
struct ScreenReaderTest : testing::Test {
  // GoogleTest makes a new fixture object for each test, so no test sees the recordings, settings
  // or keys of another. It holds both the home folder and the archive, "Velmora".
  test::TempDir folder;

  // Only names the folder. Whoever writes into it creates it first, as writeSettings and the tests
  // with a key file do.
  std::filesystem::path home() const { return folder / "home"; }

  test::LaunchedApp launch(std::map<QString, QString> more = {}) {
    // Makes Qt offer its accessibility tree even when no screen reader has announced itself on the
    // bus. As emplace keeps an entry that is already there, a value passed in by a test wins over
    // both defaults here.
    more.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // Qt's own warnings on standard error, where the tests read them.
    more.emplace("QT_FORCE_STDERR_LOGGING", "1");
    // "xcb" is Qt's platform plugin for X11. The braces construct the returned LaunchedApp in
    // place, so it is neither copied nor moved on the way out.
    return {folder, "xcb", std::move(more)};
  }
  void addRecording() const {
    // The start time is the one the detail test expects to read as Mar 1, 2025, 9:00 AM, and the
    // archive below is given UTC as its zone. Changing either means changing that label too.
    auto manifest = test::plaudRecording("rec", test::at("2025-03-01T09:00:00Z"));
    manifest.title = TitleEntry{"Budget review", test::at("2025-03-01T10:00:00Z")};
    manifest.transcript = test::transcriptOf(test::audioDigest);
    manifest.summary =
        SummaryEntry{"Plan", "summary.md", "local", "qwen", "0", test::at("2025-03-01T10:00:00Z")};
    // The callback fills the staging folder it is handed, never the recording's folder directly.
    // The manifest goes in last, after the summary.md it refers to.
    Archive(folder / "Velmora", "UTC")
        .createFolder("rec", manifest.startAt, [&](const std::filesystem::path& staging) {
          test::writeFile(staging / "audio.ogg", "abcd");
          test::writeFile(staging / "transcript.md", "# Budget review\n");
          test::writeFile(staging / ".transcript.json", test::ComposedAppTest::threeTurnsJson);
          // Tests wait for these words: "# Plan" is read as a heading named Plan, and "- Ship it"
          // as a paragraph that begins with a bullet.
          test::writeFile(staging / "summary.md", "# Plan\n\nWhat was agreed.\n\n- Ship it\n");
          Archive::writeManifest(manifest, staging);
        });
  }
  void writeSettings(const Settings& settings) const {
    // Succeeds as well when the folder exists already. Tests call this before launch, so the
    // settings are there when the application starts.
    std::filesystem::create_directories(home());
    SettingsStore::write(settings, home() / "settings.json", folder.path());
  }
  // Presses the control and waits for what it brings up.
  static std::optional<Reader::Node> pressFor(Reader& reader, const Said& control, const Said& awaited) {
    // An empty result means that either the control or the awaited node didn't come, so callers
    // print the tree to tell which. The awaited node should not be present before the press, or
    // the wait proves nothing about it.
    const auto pressed = reader.waitFor(control.role, control.words);
    if (!pressed) return std::nullopt;
    reader.press(*pressed);
    return reader.waitFor(awaited.role, awaited.words);
  }
  static std::optional<Reader::Node> openRecording(Reader& reader) {
    // The tab and the list have the same name; only the role tells the wait that the page has come
    // up and not just its tab.
    if (!pressFor(reader, {"page tab", "Recordings"}, {"list", "Recordings"})) return std::nullopt;
    const auto list = reader.find("list", "Recordings");
    // Reading below the list alone keeps list items elsewhere in the window out of the search.
    // With the one recording of addRecording, the first row is that recording.
    const auto rows = reader.read(list);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const Reader::Element& element) { return element.role == "list item"; });
    if (row == rows.end()) return std::nullopt;
    reader.press(row->node);
    // The Back button is the sign that the detail has opened. The transcript may come later, so
    // tests that read the turns wait for the last of them as well.
    return reader.waitFor("push button", "Back to Recordings");
  }
};

TEST_F(ScreenReaderTest, TheOverviewReadsItsPaneTabsHeadingsAndTextsInOrder) {
  // Declared before the application, the fake service is destroyed after it and so can answer for
  // as long as the application runs. The same holds for the servers in the tests below.
  test::FakeElevenLabs elevenLabs;
  std::filesystem::create_directories(home());
  test::writeFile(home() / "elevenlabs.key", elevenLabs.key());
  addRecording();
  auto app = launch({{"VELMORA_ELEVENLABS_API_BASE", QString::fromStdString(elevenLabs.base())}});
  Reader reader(app.pid());
  // The credits come from the fake service's answer, so this wait lets the one read below find
  // them filled in.
  ASSERT_TRUE(reader.waitFor("label", "About 99.8 hours left")) << reader.dump().toStdString();

  const auto tree = reader.read();
  EXPECT_TRUE(inOrder(tree, {{"page tab", "Overview"},
                             {"page tab", "Recordings"},
                             {"heading", "Overview"},
                             {"label", "Everything is up to date"},
                             {"heading", "Sync"},
                             {"label", "No sync yet"},
                             {"heading", "ElevenLabs"},
                             {"label", "About 99.8 hours left"},
                             {"label", "100000 of 101000 credits"},
                             {"heading", "Plaud"},
                             {"label", "Not connected"}}));
  const auto overview = first(tree, {"page tab", "Overview"});
  const auto recordings = first(tree, {"page tab", "Recordings"});
  ASSERT_TRUE(overview && recordings);
  // Both states come from the same read, so they can't be from before and after a change of tab.
  EXPECT_TRUE(overview->has(State::selected));
  EXPECT_FALSE(recordings->has(State::selected));
}

TEST_F(ScreenReaderTest, TheDetailReadsItsTitleDateTurnsAndSummaryAsTextInPageTabs) {
  addRecording();
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(openRecording(reader)) << reader.dump().toStdString();
  // Bye is the last of the three turns.
  ASSERT_TRUE(reader.waitFor("paragraph", "Bye")) << reader.dump().toStdString();

  // A turn reads as its time, its speaker and its words.
  auto tree = reader.read();
  // The time has a narrow no-break space, U+202F, before AM; a plain space would not match. The
  // third turn is expected without its speaker, which inOrder allows because it passes over nodes
  // that aren't listed.
  EXPECT_TRUE(inOrder(tree, {{"heading", "Budget review"},
                             {"label", "Mar 1, 2025, 9:00\u202fAM"},
                             {"page tab", "Transcript"},
                             {"page tab", "Summary"},
                             {"push button", "Play from 00:00:00"},
                             {"push button", "Speaker 1"},
                             {"paragraph", "Hello"},
                             {"push button", "Play from 00:00:10"},
                             {"push button", "voice_anna"},
                             {"paragraph", "Hi"},
                             {"push button", "Play from 00:00:20"},
                             {"paragraph", "Bye"}}));
  // The speaker's name is said once, by its button.
  EXPECT_FALSE(first(tree, {"label", "Speaker 1"}));
  const auto transcriptTab = first(tree, {"page tab", "Transcript"});
  const auto summaryTab = first(tree, {"page tab", "Summary"});
  ASSERT_TRUE(transcriptTab && summaryTab);
  EXPECT_TRUE(transcriptTab->has(State::selected));
  EXPECT_FALSE(summaryTab->has(State::selected));
  // The position is told as a time, not as the share of the length.
  const auto slider = first(tree, {"slider", "Position"});
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->description.toStdString(), "00:00 of 00:00");

  reader.press(summaryTab->node);
  ASSERT_TRUE(reader.waitFor("heading", "Plan")) << reader.dump().toStdString();
  // The earlier list still describes the Transcript tab, so the tree has to be read again after
  // the press.
  tree = reader.read();
  EXPECT_TRUE(inOrder(tree, {{"page tab", "Transcript"},
                             {"page tab", "Summary"},
                             {"heading", "Plan"},
                             {"paragraph", "What was agreed."},
                             {"paragraph", "\u2022 Ship it"}}));
  // Asks the application for the tab's present state through its node. The element itself still
  // holds the state from before the press and would say that Transcript is selected.
  EXPECT_FALSE(reader.has(transcriptTab->node, State::selected));
  EXPECT_TRUE(reader.has(summaryTab->node, State::selected));
}

TEST_F(ScreenReaderTest, EveryKeyFieldAndTheStorageSecretAreNamed) {
  Settings settings;
  settings.storage.enabled = true;
  settings.storage.endpoint = "https://s3.example.com";
  settings.storage.bucket = "archive";
  writeSettings(settings);
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(pressFor(reader, {"page tab", "Settings"}, {"heading", "Settings"}))
      << reader.dump().toStdString();

  // The fields below the window's view included.
  QStringList fields;
  for (const auto& element : reader.read(std::nullopt, Reader::Reach::everything))
    if (element.role == "text") fields.append(element.name);
  // Neither the order nor further fields matter here, and each missing name is reported on its
  // own.
  for (const auto* name : {"Access key ID", "Secret access key", "ElevenLabs API key", "Anthropic API key",
                           "OpenAI API key", "OpenRouter API key"})
    EXPECT_TRUE(fields.contains(name)) << name << " among " << fields.join(", ").toStdString();
}

TEST_F(ScreenReaderTest, TheArchiveFolderChooserIsNamed) {
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(pressFor(reader, {"page tab", "Settings"}, {"heading", "Settings"}))
      << reader.dump().toStdString();
  // No desktop portal answers on the test bus: the program's own folder dialog.
  EXPECT_TRUE(pressFor(reader, {"push button", "Choose\u2026"}, {"dialog", "Choose the archive folder"}))
      << reader.dump().toStdString();
}

TEST_F(ScreenReaderTest, TheModelsReloadNamesItsProvider) {
  test::FakeElevenLabs elevenLabs;
  std::filesystem::create_directories(home());
  test::writeFile(home() / "elevenlabs.key", elevenLabs.key());
  auto app = launch({{"VELMORA_ELEVENLABS_API_BASE", QString::fromStdString(elevenLabs.base())}});
  Reader reader(app.pid());
  ASSERT_TRUE(pressFor(reader, {"page tab", "Settings"}, {"heading", "Settings"}))
      << reader.dump().toStdString();

  QStringList reloads;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The condition runs again until it holds, so names gathered by an earlier try must go or
        // they would be counted twice in the exact comparison below.
        reloads.clear();
        // Those of pickers hidden for want of a provider included.
        for (const auto& element : reader.read(std::nullopt, Reader::Reach::everything))
          if (element.role == "push button" && element.name.startsWith("Load the"))
            reloads.append(element.name);
        return !reloads.isEmpty();
      },
      10000))
      << reader.dump().toStdString();
  // The pickers of the processing steps have no provider yet.
  EXPECT_EQ(reloads.join(", ").toStdString(),
            "Load the ElevenLabs models again, Load the models again, Load the models again");
}

TEST_F(ScreenReaderTest, TheTrashAndRegenerateAlertsAreDialogsNamedByTheirTitles) {
  // Answers each GET with status 500, so the local provider's address is reachable without a real
  // model server behind it.
  test::LoopbackServer local([](httplib::Server& server) {
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  });
  Settings settings;
  settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
  writeSettings(settings);
  addRecording();
  auto app = launch({{"VELMORA_LOCAL_API_BASE", QString::fromStdString(local.url())}});
  Reader reader(app.pid());
  ASSERT_TRUE(openRecording(reader)) << reader.dump().toStdString();

  // The title comes from the function in the core, for one recording, so a change of its wording
  // doesn't have to be repeated here.
  const auto trashTitle = QString::fromStdString(DeleteConfirmation::title(1));
  const auto trash = pressFor(reader, {"push button", "Delete\u2026"}, {"dialog", trashTitle});
  ASSERT_TRUE(trash) << reader.dump().toStdString();
  // The trash node is the root of this read, so the label and the button must both be inside the
  // dialog and not merely somewhere in the window.
  EXPECT_TRUE(inOrder(reader.read(trash), {{"label", trashTitle}, {"push button", "Move to Trash"}}));
  // The buttons stand in a group, not in a list of page tabs.
  EXPECT_FALSE(first(reader.read(trash), {"page tab list", ""})) << reader.dump().toStdString();
  const auto cancel = reader.find("push button", "Cancel");
  ASSERT_TRUE(cancel);
  reader.press(*cancel);
  // The next dialog is looked up by its role alone. Were this one still open, that search could
  // find it instead.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.find("dialog", trashTitle); }, 10000));

  ASSERT_TRUE(pressFor(reader, {"page tab", "Summary"}, {"heading", "Plan"})) << reader.dump().toStdString();
  const auto regenerate = reader.waitFor("push button", "Regenerate summary\u2026");
  ASSERT_TRUE(regenerate);
  // The button can be in the tree before it can be used, so finding it isn't enough; the press has
  // to wait until it is enabled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.enabled(*regenerate); }, 10000))
      << app.output().toStdString();
  reader.press(*regenerate);
  // Waits for the dialog's button because the test doesn't fix the dialog's title. It then finds
  // the dialog by role and checks that its own name stands in it as a label.
  ASSERT_TRUE(reader.waitFor("push button", "Regenerate")) << reader.dump().toStdString();
  const auto tree = reader.read();
  const auto dialog =
      std::find_if(tree.begin(), tree.end(), [](const auto& e) { return e.role == "dialog"; });
  ASSERT_NE(dialog, tree.end()) << reader.dump().toStdString();
  EXPECT_FALSE(dialog->name.isEmpty());
  EXPECT_TRUE(inOrder(reader.read(dialog->node), {{"label", dialog->name}, {"push button", "Regenerate"}}));
  EXPECT_FALSE(first(reader.read(dialog->node), {"page tab list", ""})) << reader.dump().toStdString();
}

// What Qt says of a node it sends news of but cannot tell a screen reader
// about: a value with no value to read, a caret with no text to move in.
constexpr const char* withoutValue = "ValueChanged event and no ValueInterface";
// Both texts must match Qt's warnings letter for letter, as the tests check only that the output
// doesn't contain them.
constexpr const char* withoutText = "TextCaretMoved from object that does not implement text interface";

TEST_F(ScreenReaderTest, ATurnsWordsAreTextAndTheOpenedRecordingIsNamedByItsTitle) {
  addRecording();
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(openRecording(reader)) << reader.dump().toStdString();
  ASSERT_TRUE(reader.waitFor("paragraph", "Bye")) << reader.dump().toStdString();

  // The keys go to Back inside the recording, which a screen reader names
  // first as the focus enters it.
  const auto recording = reader.find("panel", "Budget review");
  ASSERT_TRUE(recording) << reader.dump().toStdString();
  // Focus moves some time after the detail appears, hence the polling. The string is the focused
  // node's role and name, joined by a colon.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.focused() == "push button: Back to Recordings"; }, 10000))
      << reader.focused().toStdString();
  // A name alone would not show where the button stands, so the focused node's path is looked up
  // among the nodes read below the recording's panel.
  const auto focused = reader.focusedNode();
  ASSERT_TRUE(focused);
  const auto inside = reader.read(recording);
  EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [&](const Reader::Element& element) {
    return element.node.path == focused->path;
  }));

  for (const auto* words : {"Hello", "Hi", "Bye"}) {
    SCOPED_TRACE(words);
    const auto turn = reader.find("paragraph", words);
    ASSERT_TRUE(turn);
    EXPECT_EQ(reader.element(*turn).text.toStdString(), words);
    // Each turn is a single word, so the word at offset 1 is the whole text. Offset 1 lies inside
    // even the shortest, "Hi".
    EXPECT_EQ(reader.wordAt(*turn, 1).toStdString(), words);
    // A caret may stand from 0 up to the length of the text, so 2 is valid for all three turns; in
    // "Hi" it is the very end.
    EXPECT_TRUE(reader.moveCaret(*turn, 2));
    EXPECT_EQ(reader.caret(*turn), 2);
  }
  // That a warning doesn't come can't be waited for, so this gives a late one time to reach the
  // output before the check.
  QTest::qWait(300);
  EXPECT_FALSE(app.output().contains(withoutText)) << app.output().toStdString();
}

TEST_F(ScreenReaderTest, TheSpeakerNamePopoverIsADialogNamedByItsHeading) {
  addRecording();
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(openRecording(reader)) << reader.dump().toStdString();
  // The chip of the speaker among the recording's speakers.
  EXPECT_TRUE(pressFor(reader, {"push button", "Speaker 1"}, {"dialog", "Name of Speaker 1"}))
      << reader.dump().toStdString();
}

TEST_F(ScreenReaderTest, TheColumnHeadersSayTheSort) {
  addRecording();
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(pressFor(reader, {"page tab", "Recordings"}, {"list", "Recordings"}))
      << reader.dump().toStdString();
  // The sort is told in the header's name, so only the column sorted by has the longer name. A new
  // user's list starts with the latest recording first.
  EXPECT_TRUE(inOrder(reader.read(), {{"column header", "Recorded, sorted descending"},
                                      {"column header", "Name"},
                                      {"column header", "Duration"},
                                      {"column header", "Speakers"},
                                      {"column header", "State"},
                                      {"list", "Recordings"}}));
  // Pressed, a sortable header sorts by its column.
  ASSERT_TRUE(
      pressFor(reader, {"column header", "Duration"}, {"column header", "Duration, sorted ascending"}))
      << reader.dump().toStdString();
  // The old column is back to its plain name, so the sort has moved to Duration and isn't told by
  // two headers at once.
  EXPECT_TRUE(reader.find("column header", "Recorded"));
}

TEST_F(ScreenReaderTest, EverySettingsControlAndOptionIsNamedInItsRole) {
  auto app = launch();
  Reader reader(app.pid());
  ASSERT_TRUE(pressFor(reader, {"page tab", "Settings"}, {"heading", "Settings"}))
      << reader.dump().toStdString();
  // The tree is read just once for most checks below, so the page gets time to finish first.
  QTest::qWait(500);
  // Those below the window's view and those hidden until a key is stored included.
  const auto tree = reader.read(std::nullopt, Reader::Reach::everything);
  // Looks only in that one read, so it doesn't see what later presses bring up.
  const auto named = [&](const QString& role, const QString& name) {
    return first(tree, {role, name}).has_value();
  };

  // Each key row's buttons say which key they act on.
  for (const auto* key :
       {"ElevenLabs API key", "Anthropic API key", "OpenAI API key", "OpenRouter API key", "access key"})
    for (const auto* action : {"Save %1", "Cancel %1", "Change %1\u2026", "Remove %1"}) {
      const auto name = QString::fromUtf8(action).arg(QString::fromUtf8(key));
      EXPECT_TRUE(named("push button", name)) << name.toStdString();
    }
  // A number's stepper is one spin button with its value, not two buttons
  // named like the field, and no Tab stop.
  struct Number {
    const char* label;
    double value;
  };
  // No settings were written before this launch, so 15 and 3 are the application's defaults and
  // change with them.
  for (const auto& [label, value] : {Number{"Minutes between syncs", 15}, Number{"Attempts", 3}}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(named("push button", label));
    const auto stepper = first(tree, {"spin box", label});
    ASSERT_TRUE(stepper) << reader.dump().toStdString();
    EXPECT_EQ(reader.value(stepper->node), value);
    EXPECT_FALSE(stepper->has(State::focusable));
  }
  // Scroll bars and progress bars have names; the bars tell their share.
  for (const auto& element : tree) {
    if (element.role != "scroll bar" && element.role != "progress bar") continue;
    EXPECT_FALSE(element.name.isEmpty()) << element.role.toStdString() << "\n" << reader.dump().toStdString();
    if (element.role == "progress bar") {
      EXPECT_TRUE(reader.value(element.node)) << element.name.toStdString();
    }
  }

  // The options of a menu are named.
  const auto provider = first(tree, {"combo box", "Provider"});
  ASSERT_TRUE(provider);
  reader.press(provider->node);
  EXPECT_TRUE(reader.waitFor("list item", "ElevenLabs", std::chrono::seconds(10)))
      << reader.dump().toStdString();
  EXPECT_TRUE(reader.find("list item", "Local"));
  // The second press closes the menu again. Waiting until its options are gone keeps it from
  // covering the controls used next.
  reader.press(provider->node);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.find("list item", "Local"); }, 10000));

  // A number stepped to a new value says it through its value.
  const auto minutes = reader.find("text", "Minutes between syncs");
  ASSERT_TRUE(minutes);
  ASSERT_TRUE(reader.focus(*minutes));
  ASSERT_TRUE(reader.setText(*minutes, "16"));
  const auto login = reader.find("check box", "Start at login");
  ASSERT_TRUE(login);
  // Taking the focus to another control ends the edit, so that the typed 16 becomes the number's
  // value. The check box is only focused, not pressed.
  reader.focus(*login);
  const auto stepper = reader.find("spin box", "Minutes between syncs");
  ASSERT_TRUE(stepper);
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader.value(*stepper) == 16.0; }, 5000));
  // Checked after the value has changed, since that change is what would bring the warning.
  EXPECT_FALSE(app.output().contains(withoutValue)) << app.output().toStdString();
}

} // namespace
} // namespace velmora
