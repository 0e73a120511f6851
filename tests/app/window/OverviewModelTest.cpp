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
  auto model = startedModel({{"ELEVEN_LABS_API_KEY", "sk-test"}});
  EXPECT_EQ(model.app().status().property("configError").toString(), QString());
  EXPECT_TRUE(model.app().status().property("coordinator").toBool());
  const auto config = model.app().status().property("config").toMap();
  EXPECT_EQ(config.value("dataDir"), "~/Velmora");
  EXPECT_EQ(config.value("intervalMinutes"), 15);
  EXPECT_EQ(config.value("engine"), "elevenlabs");
  EXPECT_EQ(config.value("transcriptionModel"), "scribe_v3");

  model.app().status().refresh();
  ASSERT_TRUE(eventually([&] { return model.app().status().property("snapshot").isValid(); }));
  const auto snapshot = model.app().status().property("snapshot").toMap();
  EXPECT_TRUE(snapshot.value("isNew").toBool());
  EXPECT_TRUE(snapshot.value("takenAt").toDateTime().isValid());
  EXPECT_FALSE(snapshot.value("lastRun").isValid());
  EXPECT_FALSE(snapshot.value("storage").isValid());
  EXPECT_EQ(snapshot.value("session").toMap().value("kind"), "notConnected");
  const auto keys = snapshot.value("modelKeys").toMap();
  EXPECT_EQ(keys.value("elevenlabs"), "environment");
  EXPECT_EQ(keys.value("openai"), "missing");
  EXPECT_EQ(keys.value("local"), "missing");
  const auto archive = snapshot.value("archive").toMap();
  EXPECT_EQ(archive.value("recordings"), 0);
  EXPECT_EQ(archive.value("videoText"), "");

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
  model.mainWindow().setPane(MainPane::overview);
  scene.click(scene.item("addKey"));
  EXPECT_EQ(model.app().settings().keyFieldRequest(), ModelProvider::elevenlabs);
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);
}

TEST_F(OverviewModelTest, TheStorageCardLeadsToTheStorageKey) {
  auto model = startedModel();
  OverviewScene view(model, overview, {1040, 1600});
  ASSERT_TRUE(view.awaitRefreshes(1));
  auto snapshot = *model.session().snapshot();
  StorageStatus storage;
  storage.bucket = "archive";
  storage.host = "s3.example.com";
  snapshot.storage = storage;
  view.show(snapshot);
  auto& scene = view.scene();
  scene.click(scene.item("storage")->findChild<QQuickItem*>("addKey"));
  EXPECT_TRUE(model.app().settings().storageKeyFieldRequest());
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);
}

TEST_F(OverviewModelTest, UnreadableSettingsKeepTheJobsAndTheArchiveShut) {
  std::filesystem::create_directories(home());
  writeFile(home() / "settings.json", "{ not json");
  auto model = startedModel();
  EXPECT_FALSE(model.app().status().property("coordinator").toBool());
  EXPECT_FALSE(model.app().status().property("config").isValid());
  OverviewScene view(model, overview, {1040, 800});
  auto& scene = view.scene();
  EXPECT_TRUE(scene.item("configError")->isVisible());
  EXPECT_TRUE(
      scene.item("configError")->property("text").toString().startsWith("The settings cannot be read: "));
  EXPECT_EQ(scene.item("archiveFolder")->property("text"), "Not available");
  EXPECT_EQ(scene.item("upToDateText")->property("text"), "Reading\u2026");
  for (const auto* name : {"openArchive", "showArchive"}) EXPECT_FALSE(scene.item(name)->isEnabled()) << name;
  EXPECT_FALSE(scene.item("headerSyncNow")->findChild<QQuickItem*>("button")->isEnabled());
  EXPECT_TRUE(scene.item("elevenLabs")->isVisible());
}

} // namespace
} // namespace velmora::test
