#include "core/bucket/BucketPass.h"
#include "core/bucket/BucketStateStore.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "BucketTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

class BucketPassGatewayTest : public test::S3ServerTest {
protected:
  void SetUp() override { useServer(test::S3Server::gateway(), "no S3 gateway started"); }

  BucketPass pass(const test::S3Server& server) {
    config.settings.storage = {true, server.endpoint, server.region, server.bucket, prefix_, true};
    std::filesystem::create_directories(config.paths.appSupport);
    return BucketPass(config, server.client(temporary_.path()), Trash([](const std::filesystem::path&) {}),
                      "UTC");
  }
  BucketState storageState() const {
    return BucketStateStore(config.paths.storageState(), StateStore(config.paths.state()))
        .load(config.storagePlace());
  }

  test::TempDir dir;
  Config config = Config::defaults(dir / "home", dir / "support");
  test::LogCapture log;
};

TEST_F(BucketPassGatewayTest, DeletionsWaitForAFolderWhoseMarkerThisComputerCheckedAndThatIsNotPaused) {
  const auto storage = pass(*server_);
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 0);
  EXPECT_TRUE(storageState().pendingTombstones.contains("rec-1"));
  EXPECT_TRUE(storage.client.listAll(prefix_).empty());

  storage.pull(WallClock::system());
  StateStore(config.paths.state()).update([](AppState& state) {
    state.storage.pause(StoragePause::noBucket);
  });
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 0);
  EXPECT_FALSE(storage.client.head(prefix_ + "deleted/rec-1.json"));

  StateStore(config.paths.state()).update([](AppState& state) { state.storage.resume(); });
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 1);
  EXPECT_TRUE(storage.client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_FALSE(storageState().pendingTombstones.contains("rec-1"));
}

TEST_F(BucketPassGatewayTest, SpeakerNamesAreNeverWrittenOverASettingsFileThatCannotBeRead) {
  const auto storage = pass(*server_);
  storage.pull(WallClock::system());
  writeFile(files_ / "names.json", "{\"spk-1\": \"Ada\"}\n");
  storage.client.put(prefix_ + "settings/speaker-names.json", files_ / "names.json", "application/json",
                     S3WriteCondition::none());
  writeFile(config.paths.settingsFile, "{ not json");

  const auto report = storage.pull(WallClock::system());
  EXPECT_FALSE(report.speakerNamesChanged);
  EXPECT_EQ(readFile(config.paths.settingsFile), "{ not json");
  EXPECT_FALSE(log.starting("speaker names not pulled: ").empty());
  EXPECT_FALSE(storageState().speakerNames);

  // Readable again: the names arrive, beside what the file holds.
  std::filesystem::remove(config.paths.settingsFile);
  EXPECT_TRUE(storage.pull(WallClock::system()).speakerNamesChanged);
  EXPECT_NE(readFile(config.paths.settingsFile).find("Ada"), std::string::npos);
}

} // namespace
} // namespace velmora
