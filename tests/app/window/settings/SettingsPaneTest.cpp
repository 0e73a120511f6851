/*
 * Shows the whole settings pane in a QML scene over a composed application and works it as a user
 * does, with clicks and keys, then reads the items' properties, the draft and the stored file. A
 * test writes its settings, keys and state first, then calls showPane(), which starts the
 * application and hands its models to the scene. Edits go into the draft, and Save carries the
 * draft to the file, while keys have saves of their own that start jobs. Changes that come later
 * are awaited with eventually(), and settle() lets the layout catch up before anything is measured
 * or clicked.
 */
#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "FakeFileChooser.h"
#include "Ink.h"
#include "QmlScene.h"

#include "app/window/settings/ArchiveFolderDialog.h"

#include "core/bucket/BucketKeyStore.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelHub.h"
#include "support/FakeModelService.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The OpenAI fake accepts this key alone. Tests also put it straight into the store for Anthropic,
// where no service checks it.
constexpr const char* goodKey = "sk-proj-accepted-0123";

// The whole settings pane over a real application model, in a window tall
// enough for every row unless a test scrolls.
struct SettingsPaneTest : test::ComposedAppTest {
  test::FakeModelService openai;
  test::FakeModelService local;
  test::ComposedApp app;
  // Declared after the application so that it is destroyed first: the scene's items hold on to
  // models the application owns.
  std::unique_ptr<test::QmlScene> scene;

  // No settings file is written here: a test that needs one, or needs the local server's address,
  // writes it before showPane().
  SettingsPaneTest() {
    openai.requireCredential("Authorization", std::string("Bearer ") + goodKey,
                             {401, R"({"error":{"code":"invalid_api_key"}})", {}});
    openai.script("GET", "/v1/models", {{200, R"({"data":[{"id":"gpt-5"}]})", {}}});
    local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"},{"id":"gemma"}]})", {}}});
  }

  void writeSettingsJson(const std::string& json) const {
    // The folder may not exist yet, because tests write their settings before the application has
    // run.
    std::filesystem::create_directories(home());
    test::writeFile(home() / "settings.json", json);
  }
  Settings storedSettings() const { return Config::load(folder.path(), environment()).settings; }

  // Starts the model and shows the pane once the first snapshot is there.
  void showPane(Environment more = {}, int height = 2400) {
    // An address the test passed itself wins, because emplace does not replace an entry.
    more.emplace("VELMORA_OPENAI_API_BASE", openai.base());
    app = startedModel(std::move(more));
    // Unreadable settings give no coordinator, and the pane is then shown without waiting for a
    // snapshot.
    if (app.session().coordinator()) {
      ASSERT_TRUE(test::eventually([&] { return app.session().snapshot().has_value(); }));
    }
    // The pane gets the size of the window. The map gives the models the names by which QML finds
    // them.
    scene = std::make_unique<test::QmlScene>(
        QString("SettingsPane { width: 900; height: %1 }").arg(height).toUtf8(), QSize(900, height),
        QVariantMap{{"status", QVariant::fromValue(&app.app().status())},
                    {"settings", QVariant::fromValue(&settings())},
                    {"speechModels", QVariant::fromValue(&app.app().speechModels())},
                    {"updates", QVariant::fromValue(&app.app().updates())}});
  }

  SettingsModel& settings() const { return app.app().settings(); }

  QQuickItem* item(const QString& name) const { return scene->item(name); }

  // The first item of this name inside `within`.
  static QQuickItem* inside(QQuickItem* within, const QString& name) {
    // A missing item is passed on as null, so lookups can be nested and shown() at the end simply
    // says no.
    if (!within) return nullptr;
    if (within->objectName() == name) return within;
    // Follows the visual children, depth first, and ends at the first match. Names such as
    // "keyField" occur in several rows, so the search has to start from the right row.
    for (auto* child : within->childItems())
      if (auto* found = inside(child, name)) return found;
    return nullptr;
  }

  // isVisible() is false when a parent is hidden too, so an item inside a hidden row counts as not
  // shown, as does a missing one.
  static bool shown(const QQuickItem* item) { return item && item->isVisible(); }

  // Clicks the item once the layout has caught up with what changed.
  void press(const QQuickItem* target) {
    scene->settle();
    scene->click(target);
  }

  QString text(const QString& name) const { return item(name)->property("text").toString(); }

  // Types into the field and leaves it, which commits a number.
  void type(QQuickItem* field, const QString& text) {
    // Ends this helper only; the test that called it goes on.
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    // Selecting the old text makes the first typed character replace it, so "150" over "30" does
    // not become "30150".
    QMetaObject::invokeMethod(field, "selectAll");
    // Keys are sent as Latin-1 characters, so a text with others cannot be typed this way.
    for (const auto character : text) QTest::keyClick(&scene->window(), character.toLatin1());
    scene->root()->forceActiveFocus();
    scene->settle();
  }

  SettingsDraft draft() const { return settings().settingsDraft(); }
};

TEST_F(SettingsPaneTest, TheDraftIsFilledFromTheSettingsAndSaveWritesTheEditedFile) {
  writeSettingsJson(R"({"interval_minutes": 30, "transcription": {"keyterms": ["Velmora", "Plaud"]}})");
  showPane();
  // The draft is filled when the pane opens, without a call from the test.
  EXPECT_TRUE(draft().loaded);
  EXPECT_EQ(inside(item("interval"), "numberText")->property("text").toString(), "30");

  type(inside(item("interval"), "numberText"), "150");
  press(item("saveSettings"));
  ASSERT_TRUE(test::eventually([&] { return shown(item("savedNote")); }));
  EXPECT_FALSE(shown(item("saveError")));
  EXPECT_EQ(storedSettings().intervalMinutes, 150);
  // The stored settings come back as the draft.
  EXPECT_EQ(inside(item("interval"), "numberText")->property("text").toString(), "150");
  // The draft holds the terms as one text with a term on each line, while the file holds a list.
  EXPECT_EQ(draft().keyterms, "Velmora\nPlaud");
}

TEST_F(SettingsPaneTest, ARefusedSaveShowsItsSentenceInsteadOfSavedAndKeepsTheFileAndTheDraft) {
  writeSettingsJson(R"({"interval_minutes": 30})");
  showPane();
  // A good save comes first, so that "Saved" is on screen and the refusal below has something to
  // take away.
  press(item("saveSettings"));
  ASSERT_TRUE(test::eventually([&] { return shown(item("savedNote")); }));

  struct Case {
    const char* name;
    std::function<void()> edit;
    QString sentence;
  };
  // Each edit breaks one rule: a model text of blanks counts as none, and a storage that is on
  // with an endpoint still lacks its bucket.
  const Case cases[] = {
      {"no speech model", [&] { settings().draftFields()->setSpeech("openai", " "); },
       "Choose the speech-to-text model"},
      {"storage without a bucket",
       [&] {
         settings().draftFields()->setStorageEnabled(true);
         settings().draftFields()->setEndpoint("https://s3.example.com");
       },
       "Fill in the storage's endpoint, region and bucket, or turn it off"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // Takes the stored settings again, so that the edit of the case before does not cause this
    // one's refusal.
    settings().loadSettingsDraft();
    one.edit();
    // Kept to show that a refused save leaves the edits in the pane instead of putting the stored
    // settings back.
    const auto edited = draft();
    press(item("saveSettings"));
    ASSERT_TRUE(test::eventually([&] { return text("saveError") == one.sentence; }));
    EXPECT_TRUE(shown(item("saveError")));
    EXPECT_FALSE(shown(item("savedNote")));
    EXPECT_EQ(storedSettings().intervalMinutes, 30);
    EXPECT_EQ(draft(), edited);
  }
}

TEST_F(SettingsPaneTest, AKeyIsStoredByItsOwnSaveWithTheUntrimmedTextAndTheFieldEmptied) {
  showPane();
  auto* row = item("keyRow-openai");
  EXPECT_EQ(row->property("caption").toString(), "Not stored");
  auto* save = inside(row, "saveKey");
  EXPECT_FALSE(save->isEnabled());

  // Blanks are no key, so the button must stay off although the field has text.
  type(inside(row, "keyField"), "   ");
  EXPECT_FALSE(save->isEnabled()) << "blanks only";
  // The blanks around the key must be gone before it is sent, because the fake accepts the exact
  // bearer text only.
  type(inside(row, "keyField"), QString("  ") + goodKey + " ");
  ASSERT_TRUE(save->isEnabled());
  // "saveKey" is the outer item; the part to click is the "button" inside it, beside which the
  // same item keeps a spinner.
  press(inside(save, "button"));

  // The field is emptied as soon as the save is pressed, not when the service has answered.
  EXPECT_EQ(inside(row, "keyField")->property("text").toString(), "");
  ASSERT_TRUE(test::eventually([&] { return row->property("caption").toString() == "Stored"; }));
  EXPECT_TRUE(std::filesystem::exists(app.session().config()->paths.appSupport / "openai.key"));
  EXPECT_FALSE(shown(inside(row, "keyField")));
  EXPECT_TRUE(shown(inside(row, "changeKey")));
  EXPECT_TRUE(shown(inside(row, "removeKey")));
  // The section's settings Save is not involved.
  EXPECT_FALSE(shown(item("savedNote")));
}

TEST_F(SettingsPaneTest, AKeyTheProviderRefusesIsExplainedBesideItsRowUntilAKeyPasses) {
  showPane();
  auto* row = item("keyRow-openai");
  // Waits until no job runs, so that a second key is not typed while the first is still being
  // checked.
  const auto saveKey = [&](const QString& key) {
    type(inside(row, "keyField"), key);
    press(inside(inside(row, "saveKey"), "button"));
    ASSERT_TRUE(test::eventually([&] { return !app.session().running(); }));
  };

  saveKey("sk-refused");
  ASSERT_TRUE(test::eventually([&] { return !app.status().message().isEmpty(); }));
  // The same reason the overview and the panel show.
  EXPECT_EQ(row->property("caption").toString(), app.status().message());
  EXPECT_TRUE(row->property("captionIsError").toBool());
  // The refusal belongs to OpenAI's row; the rows of other providers keep their own captions.
  EXPECT_EQ(item("keyRow-anthropic")->property("caption").toString(), "Not stored");

  saveKey(goodKey);
  ASSERT_TRUE(test::eventually([&] { return row->property("caption").toString() == "Stored"; }));
  // An accepted key must take the error away, not only change the text.
  EXPECT_FALSE(row->property("captionIsError").toBool());
}

TEST_F(SettingsPaneTest, AKeyRequestScrollsTheRowToTheMiddleFocusesItsFieldAndIsCleared) {
  // At 420 the pane is far shorter than its form, so the row can be reached by scrolling only.
  showPane({}, 420);
  auto* scroller = item("settingsScroller");
  ASSERT_EQ(scroller->property("contentY").toDouble(), 0);

  settings().editKey(ModelProvider::openai);
  // The pane clears the request once it has dealt with it; left standing, the next request for the
  // same row would change nothing.
  ASSERT_TRUE(test::eventually([&] { return settings().keyFieldRequest() == std::nullopt; }));
  EXPECT_EQ(scene->property("keyFocus").toString(), "openai");
  auto* row = item("keyRow-openai");
  // Both middles are measured in the scroller's own coordinates: with a height of 420 the row's
  // middle has to come within 1 of 210.
  ASSERT_TRUE(test::eventually([&] {
    const auto middle = row->mapToItem(scroller, QPointF(0, row->height() / 2)).y();
    return std::abs(middle - scroller->height() / 2) < 1;
  }));
  EXPECT_TRUE(inside(row, "keyField")->hasActiveFocus());

  // The storage key's request scrolls too; its row, not the pane, moves the
  // cursor into its ID field, and the key focus follows the cursor out.
  settings().setStorageKeyFieldRequest(true);
  ASSERT_TRUE(test::eventually([&] { return !settings().storageKeyFieldRequest(); }));
  auto* storageRow = item("storage-key");
  ASSERT_TRUE(test::eventually([&] {
    const auto middle = storageRow->mapToItem(scroller, QPointF(0, storageRow->height() / 2)).y();
    return std::abs(middle - scroller->height() / 2) < 1;
  }));
  EXPECT_TRUE(test::eventually([&] { return inside(storageRow, "accessKeyID")->hasActiveFocus(); }));
  // Key focus names a model provider, so it is empty again once the cursor is in the storage key's
  // field.
  EXPECT_EQ(scene->property("keyFocus").toString(), "");
}

TEST_F(SettingsPaneTest, TheModelSelectorReplacesTheChoiceOnAnotherProviderAndOffersTheLoadedModels) {
  // The address must be in the file, as the pane asks the local server for its models when Local
  // is chosen.
  writeSettingsJson(R"({"processing": {"local_base": ")" + local.base() + R"("}})");
  showPane();
  auto* selector = item("cleanupSelector");
  auto* providers = inside(selector, "providerMenu");
  auto* status = inside(selector, "modelStatus");
  EXPECT_FALSE(shown(inside(selector, "modelPicker"))) << "None shows only the provider menu";
  // The status line says nothing but keeps its place, so that choosing
  // moves nothing below it.
  const auto statusText = [&] { return inside(status, "statusText")->property("text").toString(); };
  EXPECT_EQ(statusText(), "");
  // The heights with None are kept and compared after a provider is chosen: both must stay, or the
  // rows around would jump.
  const auto lineHeight = status->height();
  EXPECT_GT(lineHeight, 0);
  const auto selectorHeight = selector->height();
  EXPECT_FALSE(shown(item("localServerRow")));
  // Offered: None and the providers that can be used; OpenAI has no key yet.
  QStringList offered;
  for (const auto& option : providers->property("options").toList())
    offered.append(option.toMap().value("text").toString());
  EXPECT_EQ(offered, (QStringList{"None", "Local"}));

  // The menu's signal is sent directly, which tests the answer to a choice without opening the
  // popup.
  QMetaObject::invokeMethod(providers, "picked", Q_ARG(QVariant, QString("local")));
  // Changing the provider empties the model, since a model of the former provider means nothing to
  // the new one.
  EXPECT_EQ(draft().cleanup, SettingsDraft::ModelDraft(ModelProvider::local, ""));
  EXPECT_TRUE(shown(item("localServerRow")));
  ASSERT_TRUE(test::eventually([&] { return statusText() == "Choose a model, or None"; }));
  EXPECT_EQ(status->height(), lineHeight);
  scene->settle();
  EXPECT_EQ(selector->height(), selectorHeight)
      << "the models' controls are no taller than the provider menu";
  auto* menu = inside(selector, "modelMenu");
  ASSERT_TRUE(shown(menu));
  QStringList entries;
  for (const auto& option : menu->property("options").toList())
    entries.append(option.toMap().value("text").toString());
  // The server lists qwen before gemma; the menu puts them in order after its prompt.
  EXPECT_EQ(entries, (QStringList{"Choose a model", "gemma", "qwen"}));

  QMetaObject::invokeMethod(menu, "picked", Q_ARG(QVariant, QString("qwen")));
  EXPECT_EQ(draft().cleanup, SettingsDraft::ModelDraft(ModelProvider::local, "qwen"));
  scene->settle();
  EXPECT_EQ(statusText(), "");
  EXPECT_EQ(status->height(), lineHeight);
  // The provider already chosen keeps the model text.
  QMetaObject::invokeMethod(providers, "picked", Q_ARG(QVariant, QString("local")));
  // Picking the provider already in force must not count as a change, or the chosen model would be
  // lost.
  EXPECT_EQ(draft().cleanup.model, "qwen");

  // A model text the list lacks stays, marked.
  settings().draftFields()->setCleanup("local", "mistral");
  scene->settle();
  EXPECT_EQ(inside(status, "statusText")->property("text").toString(),
            "The saved model is not in Local's list");
  // The model is added as the last entry with a mark, so a choice the server no longer offers
  // stays visible and is not replaced silently.
  EXPECT_EQ(menu->property("options").toList().last().toMap().value("text").toString(),
            "mistral (not in the list)");
}

TEST_F(SettingsPaneTest, SixteenModelsOrMoreAreOfferedThroughTheSearchButton) {
  // Builds m0 to m15, sixteen models, the smallest number for which the button takes the menu's
  // place.
  std::string list = R"({"data":[)";
  for (int index = 0; index < 16; ++index)
    list += std::string(index ? "," : "") + R"({"id":"m)" + std::to_string(index) + R"("})";
  local.script("GET", "/v1/models", {{200, list + "]}", {}}});
  // The stored summary choice is local, so the list is loaded as the pane opens and the test has
  // nothing to pick first.
  writeSettingsJson(R"({"processing": {"local_base": ")" + local.base() +
                    R"(", "summary_model": {"provider": "local", "model": "m3"}}})");
  showPane();
  auto* selector = item("summarySelector");
  ASSERT_TRUE(test::eventually([&] { return shown(inside(selector, "modelButton")); }));
  EXPECT_FALSE(shown(inside(selector, "modelMenu")));
  auto* button = inside(selector, "modelButton");
  EXPECT_EQ(button->property("text").toString(), "m3");

  // The search popover: the whole list counted in the prompt, the query's
  // matches only, and a click that chooses and closes.
  press(button);
  // The popover is looked for from the window's content item, because it does not lie inside the
  // selector that opened it.
  ASSERT_TRUE(
      test::eventually([&] { return inside(scene->window().contentItem(), "searchField") != nullptr; }));
  auto* search = inside(scene->window().contentItem(), "searchField");
  auto* searchList = inside(scene->window().contentItem(), "modelSearchList");
  ASSERT_NE(searchList, nullptr);
  EXPECT_EQ(search->property("placeholderText").toString(), "Search 16 models");
  EXPECT_EQ(searchList->property("matches").toList().size(), 16);
  search->setProperty("text", "m1");
  EXPECT_EQ(searchList->property("matches").toList().size(), 7) << "m1 and m10 to m15";
  // A query without a match must show a note instead of an empty list.
  search->setProperty("text", "llama");
  EXPECT_TRUE(searchList->property("matches").toList().isEmpty());
  EXPECT_TRUE(inside(searchList, "noMatch")->isVisible());
  search->setProperty("text", "m12");
  scene->settle();
  auto* rows = inside(searchList, "searchRows");
  QQuickItem* row = nullptr;
  // The one row shown; rows of earlier queries may still wait to be deleted.
  const auto shownRow = [&]() -> QQuickItem* {
    // The list view keeps its rows under its own content item. The check for "m12" passes over
    // rows that are still there from "m1".
    for (auto* child : rows->property("contentItem").value<QQuickItem*>()->childItems())
      if (child->objectName() == "searchRow" && child->isVisible() &&
          child->property("modelData").toMap().value("id") == "m12")
        return child;
    return nullptr;
  };
  ASSERT_TRUE(test::eventually([&] { return (row = shownRow()) != nullptr; }));
  // One click both chooses the model and closes the popover; the next lines check the two apart.
  press(row);
  EXPECT_EQ(draft().summary.model, "m12");
  EXPECT_TRUE(
      test::eventually([&] { return inside(scene->window().contentItem(), "searchField") == nullptr; }));
  EXPECT_EQ(button->property("text").toString(), "m12");
}

TEST_F(SettingsPaneTest, TheSpeechModelRowShowsTheStatusTheDownloadAndItsFailure) {
  test::FakeModelHub hub(test::smallModelRepos());
  // The file stops halfway, which keeps the download running for as long as the test looks at it.
  hub.setFile("ggerganov/whisper.cpp", "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .pausesHalfway = true});
  // Must be set before showPane(), because the dependencies are used when the application is
  // composed.
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.modelHub = hub.base();
  };
  writeSettingsJson(R"({"transcription": {"engine": "local", "local_model": "tiny"}})");
  showPane();
  auto* row = item("speechModelRow");
  ASSERT_TRUE(shown(row));
  // The status is read after the pane is shown, so the button is awaited and not expected at once.
  ASSERT_TRUE(test::eventually([&] { return shown(inside(row, "downloadModel")); }));
  EXPECT_TRUE(text("speechStatus").startsWith("Not downloaded")) << text("speechStatus").toStdString();
  EXPECT_FALSE(shown(inside(row, "removeModels")));
  EXPECT_EQ(row->property("caption").toString(), "");

  press(inside(row, "downloadModel"));
  EXPECT_TRUE(shown(inside(row, "downloadBar")));
  EXPECT_TRUE(shown(inside(row, "cancelDownload")));
  EXPECT_FALSE(shown(inside(row, "downloadModel")));
  // With the server known to be held at the half, the cancel below cannot come after the download
  // has ended.
  ASSERT_TRUE(hub.waitUntilPaused());
  ASSERT_TRUE(test::eventually([&] { return text("speechStatus").startsWith("Downloading… "); }));

  press(inside(row, "cancelDownload"));
  ASSERT_TRUE(test::eventually([&] { return shown(inside(row, "downloadModel")); }));
  EXPECT_FALSE(shown(inside(row, "downloadBar")));
  EXPECT_EQ(row->property("caption").toString(), "") << "a cancel is no error";
  // The cancelled download left part of a file behind, and that alone is enough to offer the
  // removal.
  ASSERT_TRUE(test::eventually([&] { return shown(inside(row, "removeModels")); })) << "partial files";

  // A failed download leaves its reason as the caption, in the danger colour.
  hub.setFile("ggerganov/whisper.cpp", "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .gone = true});
  // Lets go of the answer still held from the first download; the file set above makes the next
  // one fail.
  hub.resume();
  press(inside(row, "downloadModel"));
  ASSERT_TRUE(
      test::eventually([&] { return row->property("caption").toString().startsWith("Download failed: "); }));
  // Unlike the cancel, a failure is shown as an error, and the download is offered again.
  EXPECT_TRUE(row->property("captionIsError").toBool());
  EXPECT_TRUE(test::eventually([&] { return shown(inside(row, "downloadModel")); }));
  EXPECT_FALSE(shown(inside(row, "cancelDownload")));

  // A model of another name is read again; one the app does not know offers no download.
  settings().draftFields()->setSpeech("local", " unknown-model ");
  // The blanks around the name do not matter here; it is unknown either way and leaves nothing to
  // download.
  ASSERT_TRUE(test::eventually([&] { return text("speechStatus") == "Not a model this app can download"; }));
  EXPECT_FALSE(shown(inside(row, "downloadModel")));

  // Other providers have no model files row.
  settings().draftFields()->setSpeech("openai", "whisper-1");
  scene->settle();
  EXPECT_FALSE(shown(row));
}

TEST_F(SettingsPaneTest, ChooseAsksTheDesktopsChooserForAFolderInTheArchiveFolderInForce) {
  // Puts the real dialog in, which asks the desktop's chooser, and does so before the application
  // is composed.
  adjustDependencies = [](AppComposition::Dependencies& made) {
    made.chooseFolder = ArchiveFolderDialog::choose;
  };
  showPane();
  // The chooser answers with file URLs as text, not with paths.
  const auto picked = [&](const std::filesystem::path& folder) {
    return QStringList{QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString()};
  };
  {
    // The first argument is the chooser's response: 0 for a choice made, 1 for a cancel. The block
    // ends this fake before the next one takes its place.
    test::FakeFileChooser portal(0, picked(folder / "Picked"));
    press(item("chooseFolder"));
    // The test's folder is the home folder here, so Picked inside it is written with a tilde.
    EXPECT_EQ(text("archiveFolder"), "~/Picked");
    const auto asked = portal.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].options.value("directory").toBool());
    // The chooser takes the folder as bytes closed by a zero, so the expected value needs that
    // zero as well.
    EXPECT_EQ(asked[0].options.value("current_folder").toByteArray(),
              QByteArray::fromStdString((folder / "Velmora").string()) + '\0');
  }
  {
    test::FakeFileChooser cancelled(1, {});
    press(item("chooseFolder"));
    EXPECT_EQ(cancelled.asked().size(), 1u);
    // A cancel changes nothing: the folder picked before stays.
    EXPECT_EQ(text("archiveFolder"), "~/Picked");
  }
  test::FakeFileChooser portal(0, picked(folder / "Documents" / "velmora"));
  press(item("chooseFolder"));
  // The chooser itself allows Documents; the refusal comes from the pane, after the folder was
  // picked.
  EXPECT_EQ(text("saveError"), "The archive folder cannot be inside Documents; choose another folder");
  EXPECT_EQ(text("archiveFolder"), "~/Picked");
}

TEST_F(SettingsPaneTest, TheArchiveFolderIsWrittenFromHomeAndAProtectedPlaceIsRefused) {
  showPane();

  const auto choose = [&](const std::filesystem::path& folder) {
    // Calls the pane's own function with a URL, so no chooser takes part in this test.
    QMetaObject::invokeMethod(scene->root(), "choose",
                              Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(folder.string()))));
    scene->settle();
  };
  choose(folder / "Archive");
  EXPECT_EQ(text("archiveFolder"), "~/Archive");
  EXPECT_FALSE(shown(item("saveError")));

  choose(folder / "Documents" / "velmora");
  EXPECT_EQ(text("saveError"), "The archive folder cannot be inside Documents; choose another folder");
  EXPECT_EQ(text("archiveFolder"), "~/Archive") << "the old folder stays";

  // Home itself is written out in full, not as a tilde alone. The accepted folder also clears the
  // refusal before it.
  choose(folder.path());
  EXPECT_EQ(text("archiveFolder"), QString::fromStdString(folder.path().string()));
  EXPECT_FALSE(shown(item("saveError")));
}

TEST_F(SettingsPaneTest, ALoginItemTheSystemRefusesShowsItsSentenceUnderTheRowAndTheSwitchStaysOff) {
  showPane();
  // A plain file stands where the autostart folder would have to be made, so the login item cannot
  // be written.
  test::writeFile(folder / "config" / "autostart", "");
  auto* toggle = item("startAtLogin");
  press(toggle);
  auto* row = item("startAtLoginRow");
  ASSERT_TRUE(test::eventually(
      [&] { return row->property("caption").toString() == "The login item could not be changed"; }));
  EXPECT_TRUE(row->property("captionIsError").toBool());
  // The switch must show what the system has, not what was clicked.
  EXPECT_FALSE(toggle->property("checked").toBool());

  // With the file out of the way the same click succeeds, and the old error has to disappear with
  // it.
  std::filesystem::remove(folder / "config" / "autostart");
  press(toggle);
  ASSERT_TRUE(test::eventually([&] { return row->property("caption").toString().isEmpty(); }));
  EXPECT_TRUE(test::eventually([&] { return toggle->property("checked").toBool(); }));
  // The setting is stored as well, after the system has taken the login item.
  EXPECT_TRUE(test::eventually([&] { return storedSettings().startAtLogin; }));
}

TEST_F(SettingsPaneTest, TheTranscriptionRowsFollowTheSpeechProvider) {
  showPane();
  struct Case {
    const char* provider;
    bool modelFiles;
    bool keyTerms;
    bool elevenLabsRows;
  };
  // Of the four providers, local alone has model files, elevenlabs and openrouter take key terms,
  // and the credit, deletion and speaker library rows belong to elevenlabs.
  for (const auto& [provider, modelFiles, keyTerms, elevenLabsRows] :
       {Case{"elevenlabs", false, true, true}, Case{"openai", false, false, false},
        Case{"openrouter", false, true, false}, Case{"local", true, false, false}}) {
    SCOPED_TRACE(provider);
    // The model text "m" is in no list; the rows must depend on the provider alone.
    settings().draftFields()->setSpeech(provider, "m");
    scene->settle();
    EXPECT_EQ(shown(item("speechModelRow")), modelFiles);
    EXPECT_EQ(shown(item("keyTermsRow")), keyTerms);
    for (const auto* row : {"warnBelowRow", "deleteRemoteRow", "speakerLibraryRow"})
      EXPECT_EQ(shown(item(row)), elevenLabsRows) << row;
  }
  // Back at the stored provider, its stored model returns; another starts empty.
  auto* providers = inside(item("speechSelector"), "providerMenu");
  const auto stored = storedSettings().transcription;
  // The last case left local in the draft, so this pick is a real change of provider and has to
  // bring the stored model back.
  QMetaObject::invokeMethod(providers, "picked",
                            Q_ARG(QVariant, QString::fromStdString(std::string(rawValue(stored.engine)))));
  EXPECT_EQ(draft().speech.model, stored.model);
}

TEST_F(SettingsPaneTest, TheLanguageKeepsACodeWrittenByHandUntilAnotherIsChosen) {
  // "de" is not among the two entries the menu offers by itself, so it can be in the menu only
  // because the file says so.
  writeSettingsJson(R"({"transcription": {"language": "de"}})");
  showPane();
  auto* language = item("language");
  const auto entries = [&] {
    QStringList texts;
    for (const auto& option : language->property("options").toList())
      texts.append(option.toMap().value("text").toString());
    return texts;
  };
  EXPECT_EQ(entries(), (QStringList{"Czech (cs)", "Automatic", "de"}));
  EXPECT_EQ(language->property("currentText").toString(), "de");
  press(language);
  auto* popup = language->property("popup").value<QObject*>();
  ASSERT_TRUE(test::eventually([&] { return popup->property("opened").toBool(); }));
  // Opening the menu and leaving it with Escape must not change the language written by hand.
  QTest::keyClick(&scene->window(), Qt::Key_Escape);
  ASSERT_TRUE(test::eventually([&] { return !popup->property("visible").toBool(); }));
  // The empty text stands for Automatic.
  QMetaObject::invokeMethod(language, "picked", Q_ARG(QVariant, QString()));
  scene->settle();
  // Once another entry is chosen nothing refers to "de" any more, and the menu drops it.
  EXPECT_EQ(entries(), (QStringList{"Czech (cs)", "Automatic"}));
  EXPECT_EQ(language->property("currentText").toString(), "Automatic");
}

TEST_F(SettingsPaneTest, TheKeysBoxEndsAtItsLastRowAndTheNextSectionFollowsTheHint) {
  showPane();
  scene->settle();
  // Positions are taken in the form's coordinates, so that items with different parents can be
  // compared.
  const auto* form = item("settingsForm");
  const auto top = [&](const QQuickItem* of) { return of->mapToItem(form, QPointF(0, 0)).y(); };
  const auto bottom = [&](const QQuickItem* of) { return top(of) + of->height(); };
  const auto providers = settings().keyedProviders();
  ASSERT_FALSE(providers.isEmpty());
  // The last provider's row is looked up from the model, so the test still holds when providers
  // are added.
  auto* lastRow = item("keyRow-" + providers.back());
  // The rows' own column, and the rounded box drawn around it.
  auto* box = lastRow->parentItem()->parentItem();
  auto* hint = item("keysHint");
  EXPECT_NEAR(bottom(box), bottom(lastRow), 1) << "a blank band under the key rows";
  // The hint belongs to the box and sits 8 below it, while the next section keeps the form's full
  // spacing from the hint.
  EXPECT_NEAR(top(hint), bottom(box) + 8, 1);
  EXPECT_NEAR(top(item("transcriptionSection")), bottom(hint) + form->property("spacing").toDouble(), 1);
}

TEST_F(SettingsPaneTest, CleanupRowsShowTheirNotesAndTheLocalServerOnlyForALocalTextModel) {
  showPane();
  auto* processing = item("processingRow");
  // The default settings have None for both text models, so the note is there without an edit.
  EXPECT_EQ(processing->property("caption").toString(), "Off while both models are None");
  EXPECT_FALSE(processing->property("captionIsError").toBool());
  EXPECT_TRUE(item("processingEnabled")->isEnabled());
  // Stored on, but held off by the models: the switch must not show it in effect.
  auto* processingSwitch = item("processingEnabled");
  EXPECT_TRUE(processingSwitch->property("checked").toBool());
  EXPECT_FALSE(processingSwitch->property("inEffect").toBool());

  // A local speech model runs from files and needs no server address, so the server's row must
  // stay away.
  settings().draftFields()->setSpeech("local", "tiny");
  scene->settle();
  EXPECT_FALSE(shown(item("localServerRow"))) << "the speech choice does not count";

  // The provider alone is enough: with Local chosen and no model yet, the note goes, the switch
  // takes effect and the server row appears.
  settings().draftFields()->setSummary("local", "");
  scene->settle();
  EXPECT_EQ(processing->property("caption").toString(), "");
  EXPECT_TRUE(processingSwitch->property("inEffect").toBool()) << "a model brings the stored choice back";
  EXPECT_TRUE(shown(item("localServerRow")));
}

TEST_F(SettingsPaneTest, BeforeAnyUpdateStatusTheVersionRowHasNoCaptionAndCheckNowIsOff) {
  showPane();
  auto* row = item("versionRow");
  EXPECT_EQ(row->property("label").toString(), "Version 0.4.0");
  // Whether a status has been read by now is not up to the test, and with one the expectations
  // below do not apply.
  if (app.app().updates().status()) GTEST_SKIP() << "an update status was read";
  EXPECT_EQ(row->property("caption").toString(), "");
  EXPECT_TRUE(shown(item("checkNow")));
  EXPECT_FALSE(item("checkNow")->isEnabled());
  EXPECT_FALSE(shown(item("downloadUpdate")));
}

TEST_F(SettingsPaneTest, NumbersAreKeptAsTypedTheStepperKeepsToItsRangeAndTheRestIsRefusedByLabel) {
  // The interval starts at its upper limit, 240, so the stepper can go down to 239 but not up.
  writeSettingsJson(
      R"({"interval_minutes": 240, "transcription": {"engine": "elevenlabs", "low_credit_hours": 1.5}})");
  showPane();
  auto* interval = item("interval");
  auto* field = inside(interval, "numberText");
  const auto minutes = [&] { return draft().settings.intervalMinutes; };
  EXPECT_FALSE(inside(interval, "increment")->isEnabled());
  press(inside(interval, "decrement"));
  EXPECT_EQ(minutes(), 239);

  const QString refusal = "Minutes between syncs must be a whole number from 1 to 240";
  // "stored" is the number in the draft after typing; nothing is saved to the file in this test.
  struct Case {
    QString typed;
    qlonglong stored;
    QString caption;
  };
  // The cases run in order on one field and build on each other: the number beyond 64 bits falls
  // back to the 4294967536 typed before it, and "abc" leaves the 0 before it.
  for (const auto& [typed, stored, caption] :
       std::vector<Case>{{"12", 12, ""},
                         // Beyond the range, also where 32 bits would wrap (2^32 + 240).
                         {"500", 500, refusal},
                         {"4294967536", 4294967536, refusal},
                         // Beyond 64 bits it reads as no number: the number before comes back.
                         {"99999999999999999999", 4294967536, refusal},
                         {"0", 0, refusal},
                         // Letters are not taken by the field at all.
                         {"abc", 0, refusal},
                         {"240", 240, ""}}) {
    type(field, typed);
    EXPECT_EQ(minutes(), stored) << typed.toStdString();
    EXPECT_EQ(field->property("text").toString(), QString::number(stored)) << typed.toStdString();
    // The caption judges the number the field now holds, so a typed text that was not taken shows
    // the refusal of the old number.
    EXPECT_EQ(item("intervalRow")->property("caption").toString(), caption) << typed.toStdString();
  }
  // From a refused number the stepper goes back into the range.
  type(field, "0");
  // One step up from 0 gives 1, the lowest interval allowed, and the refusal goes.
  press(inside(interval, "increment"));
  EXPECT_EQ(minutes(), 1);
  EXPECT_EQ(item("intervalRow")->property("caption").toString(), "");

  type(inside(item("maxAttempts"), "numberText"), "11");
  EXPECT_EQ(item("maxAttemptsRow")->property("caption").toString(),
            "Attempts must be a whole number from 1 to 10");

  // The decimal sign follows the locale, so the expected text is made by the locale too and not
  // written as "1.5".
  EXPECT_EQ(text("warnBelow"), QLocale().toString(1.5, 'f', 1));
  type(item("warnBelow"), "2");
  // A whole number is shown without a decimal place.
  EXPECT_EQ(text("warnBelow"), "2");
}

TEST_F(SettingsPaneTest, ARefusedNumberStaysAsTypedAndSaveRefusesItWithoutEverSayingSaved) {
  writeSettingsJson(R"({"interval_minutes": 15})");
  showPane();
  // Brings up "Saved" first; typing a refused number must then take it down, even before Save is
  // pressed again.
  press(item("saveSettings"));
  ASSERT_TRUE(test::eventually([&] { return shown(item("savedNote")); }));

  auto* field = inside(item("interval"), "numberText");
  type(field, "0");
  const QString refusal = "Minutes between syncs must be a whole number from 1 to 240";
  EXPECT_EQ(field->property("text").toString(), "0");
  EXPECT_EQ(item("intervalRow")->property("caption").toString(), refusal);
  EXPECT_FALSE(shown(item("savedNote")));

  // The refusal is expected right after the click and a settled layout, without a wait. Both
  // stored numbers are checked, as one bad field must keep the other from being written too.
  const auto saveIsRefusedWith = [&](const QString& sentence) {
    press(item("saveSettings"));
    scene->settle();
    EXPECT_TRUE(shown(item("saveError")));
    EXPECT_EQ(text("saveError"), sentence);
    EXPECT_FALSE(shown(item("savedNote")));
    EXPECT_EQ(storedSettings().intervalMinutes, 15);
    // No test line sets the attempts in the file, so 3 is the default.
    EXPECT_EQ(storedSettings().transcription.maxAttempts, 3);
  };
  saveIsRefusedWith(refusal);
  EXPECT_EQ(field->property("text").toString(), "0") << "the typed number stays";

  // With the interval now good, the sentence must name the attempts. The 20 is not stored either:
  // the file still says 15.
  type(field, "20");
  type(inside(item("maxAttempts"), "numberText"), "11");
  saveIsRefusedWith("Attempts must be a whole number from 1 to 10");
}

TEST_F(SettingsPaneTest, TheKeyTermsPlaceholderShowsOnlyWhileTheTextIsEmpty) {
  writeSettingsJson(R"({"transcription": {"engine": "elevenlabs"}})");
  showPane();
  auto* placeholder = item("placeholder");
  EXPECT_TRUE(shown(placeholder));
  // The placeholder must go with the first character, while the draft takes the text as it is
  // typed.
  type(item("keyTermsText"), "V");
  EXPECT_FALSE(shown(placeholder));
  EXPECT_EQ(draft().keyterms, "V");
  settings().draftFields()->setKeyterms(" ");
  scene->settle();
  EXPECT_FALSE(shown(placeholder)) << "a blank is text";
  settings().draftFields()->setKeyterms("");
  scene->settle();
  EXPECT_TRUE(shown(placeholder));
  // The box keeps one size, whatever text it holds.
  EXPECT_EQ(item("keyTerms")->width(), 240);
  EXPECT_EQ(item("keyTerms")->height(), 68);
}

TEST_F(SettingsPaneTest, InANarrowPaneAKeyRowPutsItsControlsUnderTheLabel) {
  showPane();
  auto* row = item("keyRow-openai");
  auto* field = inside(row, "keyField");
  // True when the top of the field lies at or under the bottom edge of the caption, both measured
  // in the row.
  const auto below = [&] {
    return field->mapToItem(row, QPointF(0, 0)).y() >=
           inside(row, "caption")->mapToItem(row, QPointF(0, 0)).y() + inside(row, "caption")->height();
  };
  EXPECT_FALSE(below());
  EXPECT_EQ(field->width(), 190);

  // The pane is narrowed while it is shown, so the row has to arrange itself again and not only
  // when it is made.
  scene->root()->setWidth(320);
  scene->settle();
  EXPECT_TRUE(below());
  // When it stands under the label the field may stretch or shrink, but within these two widths.
  EXPECT_GE(field->width(), 120);
  EXPECT_LE(field->width(), 260);
}

TEST_F(SettingsPaneTest, ReturnSavesTheSettingsUnlessAKeyFieldHasTheFocus) {
  showPane();
  // Key events and shortcuts need an active window, so the test asks for one and waits.
  scene->window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scene->window()));
  // The shortcut is a plain object, not a visual item, so scene lookups by item do not apply to
  // it.
  auto* shortcut = scene->root()->findChild<QObject*>("saveShortcut");
  ASSERT_NE(shortcut, nullptr);

  inside(item("keyRow-openai"), "keyField")->forceActiveFocus();
  scene->settle();
  EXPECT_EQ(scene->property("keyFocus").toString(), "openai");
  // Turned off while a key is being typed, so that Return goes to the key's row and does not save
  // the settings.
  EXPECT_FALSE(shortcut->property("enabled").toBool());

  auto* bucket = item("storage-bucket");
  bucket->forceActiveFocus();
  // Typed directly and not with type(), which would take the focus out of the field before Return
  // is pressed.
  QTest::keyClick(&scene->window(), 'b');
  EXPECT_EQ(scene->property("keyFocus").toString(), "");
  EXPECT_TRUE(shortcut->property("enabled").toBool());
  QTest::keyClick(&scene->window(), Qt::Key_Return);
  ASSERT_TRUE(test::eventually([&] { return shown(item("savedNote")); }));
  EXPECT_EQ(storedSettings().storage.bucket, "b");
}

TEST_F(SettingsPaneTest, ReturnInTheStorageKeyFieldsSavesTheKeyFromTheSecretAndNeverTheDraft) {
  showPane();
  scene->window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scene->window()));
  auto* shortcut = scene->root()->findChild<QObject*>("saveShortcut");
  auto* row = item("storage-key");
  // An edit that is not saved serves as the trap: if Return saved the draft, this bucket would be
  // in the file at the end.
  type(item("storage-bucket"), "unsaved-bucket");
  auto* id = inside(row, "accessKeyID");
  auto* secret = inside(row, "secretAccessKey");

  // The ID comes first, and Return there starts no save as the secret is still empty. Return in
  // the secret field has both and saves.
  for (auto* field : {id, secret}) {
    field->forceActiveFocus();
    for (const auto character : QString("AKIDEXAMPLE"))
      QTest::keyClick(&scene->window(), character.toLatin1());
    EXPECT_FALSE(shortcut->property("enabled").toBool()) << field->objectName().toStdString();
    QTest::keyClick(&scene->window(), Qt::Key_Return);
    scene->settle();
  }
  // The key's own save ran (and was refused beside its row: the saved settings have no storage).
  ASSERT_TRUE(test::eventually([&] {
    return row->property("caption").toString() == "Turn the storage on and save its settings first";
  }));
  EXPECT_TRUE(row->property("captionIsError").toBool());
  EXPECT_EQ(id->property("text").toString(), "");
  EXPECT_EQ(secret->property("text").toString(), "") << "the secret does not stay typed";
  EXPECT_FALSE(shown(item("savedNote")));
  // The bucket typed above must still be in the draft alone.
  EXPECT_EQ(storedSettings().storage.bucket, "");
}

TEST_F(SettingsPaneTest, AnUpdateCheckShowsItsSpinnerAndAFailedOneIsToldInTheCaption) {
  std::promise<void> release;
  // Shared, because a handler may wait on it in more than one request, and a plain future can be
  // read once only.
  auto released = release.get_future().share();
  // Off at first, so that the check at launch is answered with 404 at once and fails.
  std::atomic<bool> hold = false;
  test::LoopbackServer updates([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      if (hold) released.wait();
      response.status = 404;
    });
  });
  // Lets a held answer go before the server stops, whatever the test's end.
  struct Release {
    // Declared after the server, so it is destroyed before it. The flag keeps the promise from
    // being set twice, by the test and by the destructor, which would throw.
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { (*this)(); }
  } letGo{release};
  showPane({{"VELMORA_UPDATE_BASE", updates.url()}, {"VELMORA_UPDATES", "1"}});
  // The check at launch comes first.
  ASSERT_TRUE(test::eventually(
      [&] { return app.app().updates().status() && app.app().updates().status()->failedAt; }));
  auto* row = item("versionRow");
  EXPECT_TRUE(row->property("caption").toString().startsWith("The last check failed ("));
  EXPECT_TRUE(row->property("caption").toString().endsWith("); it is tried again later"));
  // A failed check must not block the next one.
  ASSERT_TRUE(item("checkNow")->isEnabled());

  // From here on an answer waits for letGo(), which keeps the check running while the spinner is
  // looked at.
  hold = true;
  press(item("checkNow"));
  EXPECT_TRUE(shown(item("checkingSpinner")));
  EXPECT_FALSE(shown(item("checkNow")));
  EXPECT_EQ(row->property("caption").toString(), "Checking…");
  letGo();
  ASSERT_TRUE(test::eventually([&] { return shown(item("checkNow")); }));
  EXPECT_FALSE(shown(item("checkingSpinner")));
  // The second check fails too, so there is no update to offer.
  EXPECT_FALSE(shown(item("downloadUpdate")));
}

TEST_F(SettingsPaneTest, WithUnreadableSettingsSaveAnswersTheConfigurationErrorAndAFolderChangesNothing) {
  writeSettingsJson("{not json");
  showPane();
  ASSERT_EQ(app.session().coordinator(), nullptr);
  // The draft was never filled, so its values are not settings anybody stored.
  EXPECT_FALSE(draft().loaded);
  // Whether a key is stored is not known without a configuration, so the row neither says "Not
  // stored" nor offers a field.
  EXPECT_EQ(item("keyRow-openai")->property("caption").toString(), "Reading…");
  EXPECT_FALSE(shown(inside(item("keyRow-openai"), "keyField")));
  EXPECT_FALSE(inside(item("storage-key"), "saveStorageKey")->isVisible());

  press(item("saveSettings"));
  ASSERT_TRUE(test::eventually([&] { return shown(item("saveError")); }));
  EXPECT_EQ(text("saveError").toStdString(), app.session().configError().value_or(""));
  // Saving an unloaded draft would replace the user's broken but repairable file with default
  // values.
  EXPECT_EQ(test::readFile(home() / "settings.json"), "{not json");

  const auto before = draft();
  QMetaObject::invokeMethod(
      scene->root(), "choose",
      Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString((folder / "Archive").string()))));
  // A folder cannot be put into a draft that was never loaded, and the configuration error stays
  // on screen.
  EXPECT_EQ(draft(), before);
  EXPECT_EQ(text("saveError").toStdString(), app.session().configError().value_or(""));
}

TEST_F(SettingsPaneTest, KeyRowsShowWhereEachKeyComesFromWithItsControls) {
  const auto appSupport = home();
  std::filesystem::create_directories(appSupport);
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::anthropic);
  // These two bytes are not valid UTF-8, so the key file exists but cannot be read as text.
  test::writeFile(appSupport / "openrouter.key", std::string("\xff\xfe", 2));
  // The ElevenLabs address is on the loopback, so the start sends no request with this key out of
  // the machine.
  showPane({{"ELEVEN_LABS_API_KEY", "sk_0123456789abcdef0123456789abcdef"},
            {"VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9"}});

  struct Case {
    const char* provider;
    const char* caption;
    bool error;
    std::vector<const char*> controls;
  };
  // Every row is checked against the whole set, so a control that should be hidden is noticed as
  // well as one that is missing.
  const std::vector<const char*> all{"keyField", "saveKey", "cancelKey", "changeKey", "removeKey"};
  for (const auto& [provider, caption, error, controls] :
       {Case{"elevenlabs", "From the environment", false, {"changeKey"}},
        Case{"anthropic", "Stored", false, {"changeKey", "removeKey"}},
        Case{"openai", "Not stored", false, {"keyField", "saveKey"}},
        Case{"openrouter",
             "The stored key file cannot be read",
             true,
             {"keyField", "saveKey", "removeKey"}}}) {
    // An unreadable key file still offers its removal, while a key from the environment offers
    // none, since the application has no file to delete.
    SCOPED_TRACE(provider);
    auto* row = item(QString("keyRow-") + provider);
    EXPECT_EQ(row->property("caption").toString(), caption);
    EXPECT_EQ(row->property("captionIsError").toBool(), error);
    for (const auto* control : all)
      EXPECT_EQ(shown(inside(row, control)),
                std::find(controls.begin(), controls.end(), std::string_view(control)) != controls.end())
          << control;
  }

  // Change… opens the field with Save and Cancel and puts the cursor in it;
  // Cancel goes back and takes the cursor out.
  auto* row = item("keyRow-anthropic");
  press(inside(row, "changeKey"));
  ASSERT_TRUE(test::eventually([&] { return inside(row, "keyField")->hasActiveFocus(); }));
  EXPECT_EQ(scene->property("keyFocus").toString(), "anthropic");
  EXPECT_TRUE(shown(inside(row, "saveKey")));
  EXPECT_TRUE(shown(inside(row, "cancelKey")));
  EXPECT_FALSE(shown(inside(row, "removeKey")));
  // The pane's button goes through the model, so the editing set and the controls on screen have
  // to agree.
  EXPECT_EQ(settings().editingModelKeys(), std::set<ModelProvider>{ModelProvider::anthropic});
  press(inside(row, "cancelKey"));
  EXPECT_TRUE(shown(inside(row, "changeKey")));
  EXPECT_FALSE(shown(inside(row, "keyField")));
  EXPECT_EQ(scene->property("keyFocus").toString(), "");
  // Cancel also leaves editing in the model; otherwise the row would open again with the next
  // refresh.
  EXPECT_TRUE(settings().editingModelKeys().empty());
}

// A key that was stored and then refused where it was used is not "Stored"
// beside its row: the row says what the warnings say.
TEST_F(SettingsPaneTest, AStoredKeyItsServiceRefusedIsToldBesideItsRow) {
  test::FakeElevenLabs elevenLabs;
  // The storage is on and complete, because the storage key's row follows the saved settings and
  // would say "Not stored" without them.
  writeSettingsJson(R"({"storage": {"enabled": true, "endpoint": "https://s3.example.com",)"
                    R"( "region": "us-east-1", "bucket": "velmora-test"}})");
  const auto config = Config::load(folder.path(), environment());
  ModelKeyStore(config).save(APIKey::parse(goodKey), ModelProvider::anthropic);
  BucketKeyStore(config).save(S3Credentials("AKIDEXAMPLE", "secret"));
  // Two of the refusals are laid down as pauses in the state file before the start; the third
  // comes from a live answer of the ElevenLabs fake.
  AppState state;
  state.processing.paused = {{ModelProvider::anthropic, Pause::key}};
  state.storage.paused = StoragePause::key;
  StateStore(config.paths.state()).save(state);
  // The start reads the balance with a key the service refuses.
  showPane({{"ELEVEN_LABS_API_KEY", "xi-refused-0123"}, {"VELMORA_ELEVENLABS_API_BASE", elevenLabs.base()}});

  for (const auto& [row, caption] :
       std::vector<std::pair<QString, QString>>{{"keyRow-elevenlabs", "ElevenLabs rejected the API key"},
                                                {"keyRow-anthropic", "Anthropic rejected the API key"},
                                                {"storage-key", "The storage rejected the access key"}}) {
    SCOPED_TRACE(row.toStdString());
    // Awaited for each row, since the balance is read after the pane is shown while the two pauses
    // come from the file.
    ASSERT_TRUE(test::eventually([&] { return item(row)->property("caption").toString() == caption; }))
        << item(row)->property("caption").toString().toStdString();
    EXPECT_TRUE(item(row)->property("captionIsError").toBool());
  }
  // A provider without a key has nothing that could be refused, so its row stays as it is.
  EXPECT_EQ(item("keyRow-openai")->property("caption").toString(), "Not stored");
  const auto warnings = app.session().warnings();
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const Warning& warning) { return warning.kind == WarningKind::keyRejected; }));
}

TEST_F(SettingsPaneTest, TypedKeysShowAsSmallDotsWhollyInsideTheirFields) {
  // The window is less tall than usual, as the picture of it is also saved at the end.
  showPane({}, 1400);
  auto* row = item("storage-key");
  for (auto* field : {inside(item("keyRow-openai"), "keyField"), inside(row, "secretAccessKey")}) {
    SCOPED_TRACE(field->objectName().toStdString());
    type(field, "sk-secret");
    const auto image = scene->grab();
    // The picture covers the whole scene, so the field's rectangle has to be carried over into
    // scene coordinates.
    const QRectF bounds = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    // Inside the border and the rounded corners.
    const QRect inner = bounds.toAlignedRect().adjusted(4, 2, -4, -2);
    // Gives the box around whatever differs from the white background, which here is the row of
    // dots.
    const auto ink = test::inkWithin(image, inner, QColor("#FFFFFF"));
    ASSERT_FALSE(ink.isEmpty());
    // Three free pixels above and below show that the dots are whole: a dot cut by the field would
    // touch its edge.
    EXPECT_GE(ink.top(), inner.top() + 3) << "the dots are cut at the top";
    EXPECT_LE(ink.bottom(), inner.bottom() - 3) << "the dots are cut at the bottom";
    EXPECT_LE(ink.height(), 7) << "the dots are larger than the text's small letters";
  }
  // The folder is made first, because saving a picture does not create it.
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  scene->grab().save(QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/settings-keys-typed.png"));
}

TEST_F(SettingsPaneTest, AKeyBeingChangedTakesNoMoreRoomThanItsControlsAtEachWidth) {
  std::filesystem::create_directories(home());
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::anthropic);
  showPane({}, 1400);
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  // A narrow, a middle and a wide pane, as the row arranges its controls by the width it has.
  for (const int width : {600, 840, 1720}) {
    SCOPED_TRACE(width);
    // Root and window are resized together, so that the picture shows the pane at its full width.
    scene->root()->setWidth(width);
    scene->window().resize(width, 1400);
    scene->settle();
    auto* row = item("keyRow-anthropic");
    press(inside(row, "changeKey"));
    ASSERT_TRUE(test::eventually([&] { return shown(inside(row, "keyField")); }));
    QTest::qWait(200);
    scene->settle();
    // The row holds its label and its controls, 10 above and below, and nothing more.
    double bottom = 0;
    // Finds the lowest edge among the controls on screen. Hidden ones are left out, as they keep a
    // position that takes no room.
    for (const auto* name : {"label", "caption", "keyField", "saveKey", "cancelKey"}) {
      auto* control = inside(row, name);
      if (shown(control)) bottom = std::max(bottom, control->mapToItem(row, {0, control->height()}).y());
    }
    // The 10 is the space under the controls and the 1 allows for rounding: with the lowest edge
    // at 60 the row may be 71 high.
    EXPECT_LE(row->height(), bottom + 10 + 1);
    scene->grab().save(QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/settings-key-changed-%1.png").arg(width));
    // Closes the row again, so that the next width starts with the Change button on screen.
    press(inside(row, "cancelKey"));
  }
}

TEST_F(SettingsPaneTest, OnlyTheRowWhoseKeyIsCheckedShowsTheSpinnerAndEveryOtherKeyButtonWaits) {
  std::promise<void> release;
  // Shared so that each request the handler gets can wait for the same release.
  auto released = release.get_future().share();
  test::LoopbackServer held([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      released.wait();
      response.set_content(R"({"data":[]})", "application/json");
    });
  });
  struct Release {
    std::promise<void>& promise;
    // Declared after the server and so destroyed before it: the held answer is let go even when an
    // ASSERT ends the test early.
    ~Release() { promise.set_value(); }
  } letGo{release};
  std::filesystem::create_directories(home());
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::anthropic);
  // Only OpenRouter's address leads to the held server, so the check of its key is the one that
  // stays open.
  showPane({{"VELMORA_OPENROUTER_API_BASE", held.url()}});

  auto* checked = item("keyRow-openrouter");
  type(inside(checked, "keyField"), goodKey);
  press(inside(inside(checked, "saveKey"), "button"));
  // The row's spinner is looked at once the job has the slot; the server cannot answer before the
  // test ends.
  ASSERT_TRUE(test::eventually([&] { return app.session().running() == JobKind::saveModelKey; }));
  scene->settle();
  EXPECT_TRUE(shown(inside(inside(checked, "saveKey"), "spinner")));

  auto* other = item("keyRow-openai");
  EXPECT_FALSE(shown(inside(inside(other, "saveKey"), "spinner")));
  // Key jobs share one slot, so the other rows' buttons are off while this one runs, but without a
  // spinner that would claim the work for them.
  EXPECT_FALSE(inside(inside(other, "saveKey"), "button")->isEnabled());
  auto* stored = item("keyRow-anthropic");
  EXPECT_FALSE(inside(stored, "changeKey")->isEnabled());
  EXPECT_FALSE(shown(inside(inside(stored, "removeKey"), "spinner")));
  EXPECT_FALSE(inside(inside(stored, "removeKey"), "button")->isEnabled());
}

TEST_F(SettingsPaneTest, TheStorageKeyRowFollowsTheSavedSettingsNotTheDraft) {
  std::filesystem::create_directories(home());
  // The key is written to the store while the saved settings still have the storage off.
  BucketKeyStore(Config::load(folder.path(), environment())).save(S3Credentials("AKIDEXAMPLE", "secret"));
  showPane();
  auto* row = item("storage-key");
  // Names the controls on screen in a fixed order, so that one comparison finds both missing and
  // surplus ones.
  const auto controls = [&] {
    std::vector<std::string> shownControls;
    for (const auto* name : {"accessKeyID", "secretAccessKey", "saveStorageKey", "cancelStorageKey",
                             "changeStorageKey", "removeStorageKey"})
      if (shown(inside(row, name))) shownControls.emplace_back(name);
    return shownControls;
  };
  // The storage is off in the saved settings: the key file does not count.
  EXPECT_EQ(row->property("caption").toString(), "Not stored");
  EXPECT_EQ(controls(), (std::vector<std::string>{"accessKeyID", "secretAccessKey", "saveStorageKey"}));
  press(item("storageEnabled"));
  // The switch changed the draft, but the row must wait until the settings are saved.
  EXPECT_TRUE(draft().settings.storage.enabled);
  EXPECT_EQ(row->property("caption").toString(), "Not stored") << "until Save";

  // Only an ID, or blanks, leave Save off; Return in the ID field saves nothing.
  type(inside(row, "accessKeyID"), "AKID");
  EXPECT_FALSE(inside(row, "saveStorageKey")->isEnabled());
  // The ID is there and the secret is blanks, which count as empty, so Save stays off.
  type(inside(row, "secretAccessKey"), "  ");
  EXPECT_FALSE(inside(row, "saveStorageKey")->isEnabled());

  // The region is not typed: a save needs one too, and as this one passes the draft already holds
  // it.
  for (const auto& [field, text] : std::vector<std::pair<QString, QString>>{
           {"storage-endpoint", "https://s3.example.com"}, {"storage-bucket", "velmora-test"}})
    type(item(field), text);
  press(item("saveSettings"));
  ASSERT_TRUE(test::eventually([&] { return shown(item("savedNote")); }));
  // The key file was there from the start; saving the storage settings is what makes it count.
  ASSERT_TRUE(test::eventually([&] { return row->property("caption").toString() == "Stored"; }));
  EXPECT_EQ(controls(), (std::vector<std::string>{"changeStorageKey", "removeStorageKey"}));

  press(inside(row, "changeStorageKey"));
  EXPECT_EQ(controls(), (std::vector<std::string>{"accessKeyID", "secretAccessKey", "saveStorageKey",
                                                  "cancelStorageKey"}));
  ASSERT_TRUE(test::eventually([&] { return inside(row, "accessKeyID")->hasActiveFocus(); }));
  // The stored ID is not put back into the field, so a change means typing both parts again.
  EXPECT_EQ(inside(row, "accessKeyID")->property("text").toString(), "");
  press(inside(row, "cancelStorageKey"));
  EXPECT_EQ(controls(), (std::vector<std::string>{"changeStorageKey", "removeStorageKey"}));
}

} // namespace
} // namespace velmora
