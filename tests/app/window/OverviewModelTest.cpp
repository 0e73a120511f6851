/*
 * Checks the application's models as the overview uses them: first through the Qt properties a
 * view reads, then by clicks in a scene that holds the real pane. Each test builds a started
 * application, and the scene tests lay an OverviewScene over it. A click goes in through the scene
 * and its effect is read back from the models, such as the main window's pane or the key field the
 * settings were asked for. A refresh lands asynchronously, so a test that needs a snapshot waits
 * for it first.
 */
#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "OverviewScene.h"

#include <QQuickItem>

namespace velmora::test {
namespace {

using OverviewModelTest = ComposedAppTest;

// The overview as the main window shows it.
const QByteArray overview = R"(
    OverviewPane {
        objectName: "pane"; anchors.fill: parent
        status: root.status; panel: root.panel; mainWindow: root.mainWindow
        settings: root.settings; recordings: root.recordings
    })";

TEST_F(OverviewModelTest, TheConfigurationAndTheSnapshotAsTheViewsReadThem) {
  // The key comes from the environment alone, which is why the snapshot below reports
  // "environment" for this provider and "missing" for the others.
  auto model = startedModel({{"ELEVEN_LABS_API_KEY", "sk-test"}});
  EXPECT_EQ(model.app().status().property("configError").toString(), QString());
  EXPECT_TRUE(model.app().status().property("coordinator").toBool());
  // Reads a nested object through the property system, as QML does. An empty property gives a null
  // pointer, so the same helper also proves absence.
  const auto part = [](const QObject* owner, const char* name) {
    return owner->property(name).value<QObject*>();
  };
  const auto* config = part(&model.app().status(), "config");
  EXPECT_EQ(config->property("dataDir"), "~/Velmora");
  EXPECT_EQ(config->property("intervalMinutes"), 15);
  EXPECT_EQ(config->property("engine"), "elevenlabs");
  EXPECT_EQ(config->property("transcriptionModel"), "scribe_v3");

  // The refresh only asks for a snapshot. Until one lands the property is null, and reading
  // through it would crash, hence the asserted wait.
  model.app().status().refresh();
  ASSERT_TRUE(eventually([&] { return part(&model.app().status(), "snapshot") != nullptr; }));
  const auto* snapshot = part(&model.app().status(), "snapshot");
  EXPECT_TRUE(snapshot->property("isNew").toBool());
  EXPECT_TRUE(snapshot->property("takenAt").toDateTime().isValid());
  EXPECT_EQ(part(snapshot, "lastRun"), nullptr);
  EXPECT_EQ(part(snapshot, "storage"), nullptr);
  EXPECT_EQ(part(snapshot, "session")->property("kind"), "notConnected");
  const auto* keys = part(snapshot, "modelKeys");
  EXPECT_EQ(keys->property("elevenlabs"), "environment");
  EXPECT_EQ(keys->property("openai"), "missing");
  EXPECT_EQ(keys->property("local"), "missing");
  const auto* archive = part(snapshot, "archive");
  EXPECT_EQ(archive->property("recordings"), 0);
  EXPECT_EQ(archive->property("videoText"), "");

  // The lookup takes the lower-case identifier, not the name it returns: "openrouter" gives
  // "OpenRouter", while "OpenAI" gives an empty string.
  EXPECT_EQ(SettingsModel::providerName("openrouter"), "OpenRouter");
  EXPECT_EQ(SettingsModel::providerName("OpenAI"), "");
}

TEST_F(OverviewModelTest, ANewArchiveLeadsToTheSettingsAndTheKey) {
  auto model = startedModel();
  OverviewScene view(model, overview, {1040, 800});
  auto& scene = view.scene();
  ASSERT_TRUE(eventually([&] { return scene.item("getStarted")->isVisible(); }));
  EXPECT_FALSE(scene.item("upToDate")->isVisible());
  EXPECT_EQ(scene.item("archiveFolder")->property("text"), "~/Velmora");
  EXPECT_TRUE(scene.item("status")->isVisible());
  EXPECT_EQ(scene.item("status")->property("text"), "No API key");

  scene.click(scene.item("setUpStorage"));
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);
  // Back to the overview, or the last check would pass on the pane the first click had already
  // opened.
  model.mainWindow().setPane(MainPane::overview);
  scene.click(scene.item("addKey"));
  EXPECT_EQ(model.app().settings().keyFieldRequest(), ModelProvider::elevenlabs);
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);
}

TEST_F(OverviewModelTest, TheStorageCardLeadsToTheStorageKey) {
  auto model = startedModel();
  OverviewScene view(model, overview, {1040, 1600});
  // The refresh has to land before the snapshot is copied: there is none to dereference earlier,
  // and a later landing would replace the one shown below.
  ASSERT_TRUE(view.awaitRefreshes(1));
  auto snapshot = *model.session().snapshot();
  StorageStatus storage;
  storage.bucket = "archive";
  storage.host = "s3.example.com";
  snapshot.storage = storage;
  view.show(snapshot);
  auto& scene = view.scene();
  // Searched for inside the storage card, because the get-started box has an "addKey" of its own.
  scene.click(scene.item("storage")->findChild<QQuickItem*>("addKey"));
  EXPECT_TRUE(model.app().settings().storageKeyFieldRequest());
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);
}

TEST_F(OverviewModelTest, UnreadableSettingsKeepTheJobsAndTheArchiveShut) {
  std::filesystem::create_directories(home());
  // The broken file must be in place before the model starts, since the start is what reads it.
  writeFile(home() / "settings.json", "{ not json");
  auto model = startedModel();
  EXPECT_FALSE(model.app().status().property("coordinator").toBool());
  EXPECT_EQ(model.app().status().config(), nullptr);
  OverviewScene view(model, overview, {1040, 800});
  auto& scene = view.scene();
  EXPECT_TRUE(scene.item("configError")->isVisible());
  EXPECT_TRUE(
      scene.item("configError")->property("text").toString().startsWith("The settings cannot be read: "));
  EXPECT_EQ(scene.item("archiveFolder")->property("text"), "Not available");
  EXPECT_EQ(scene.item("upToDateText")->property("text"), "Reading\u2026");
  for (const auto* name : {"openArchive", "showArchive"}) EXPECT_FALSE(scene.item(name)->isEnabled()) << name;
  // The header control wraps its button, so the enabled state is read from the inner item.
  EXPECT_FALSE(scene.item("headerSyncNow")->findChild<QQuickItem*>("button")->isEnabled());
  EXPECT_TRUE(scene.item("elevenLabs")->isVisible());
}

} // namespace
} // namespace velmora::test
