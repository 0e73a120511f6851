// Deletions between two computers: tombstones written and withdrawn here,
// recordings moved to the Trash there, and the state written after each change.
#include "core/bucket/BucketDeletions.h"
#include "core/archive/ArchiveError.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketTombstone.h"

#include "BucketMachines.h"
#include "support/LogCapture.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <system_error>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

class BucketDeletionsGatewayTest : public test::TwoMachinesTest {
protected:
  void SetUp() override { start(test::S3Server::gateway(), "no S3 gateway started"); }

  // The user deleted the recording here: it left the archive and waits for its tombstone.
  void deleteHere(const std::string& id, Timestamp deletedAt) {
    std::filesystem::remove_all(here->recording(id).dir);
    here->ledger->changeAndSave([&](BucketState& state) { state.pendingTombstones[id] = deletedAt; });
  }

  std::optional<std::string> tombstone(const std::string& id) {
    const auto key = prefix_ + "deleted/" + id + ".json";
    if (!here->executor.client.head(key)) return std::nullopt;
    here->executor.client.get(key, files_ / "tombstone");
    return readFile(files_ / "tombstone");
  }

  const Timestamp deletedAt = at("2025-05-02T08:30:00Z");
};

class BucketDeletionsMotoTest : public BucketDeletionsGatewayTest {
protected:
  void SetUp() override { start(test::S3Server::moto(), "no moto server started"); }
};

TEST_F(BucketDeletionsGatewayTest, ADeletionHereLandsInTheTrashThereAndIsWithdrawnWhenPutBack) {
  pushNew(*here, record(*here, "rec-1"));
  pullNew(*there, "rec-1");
  const auto objects = listed("rec-1");
  deleteHere("rec-1", deletedAt);

  test::LogCapture log;
  BucketDeletions::writeTombstone(here->executor, "rec-1", deletedAt, objects);
  EXPECT_EQ(tombstone("rec-1"), BucketTombstone{deletedAt}.encoded());
  EXPECT_EQ(*tombstone("rec-1"), "{\n  \"deleted_at\": \"2025-05-02T08:30:00Z\"\n}\n");
  const auto head = here->executor.client.head(prefix_ + "deleted/rec-1.json");
  EXPECT_EQ(head->declaredSHA256, Digest::sha256Hex(*tombstone("rec-1")));
  EXPECT_TRUE(listed("rec-1").empty());
  EXPECT_TRUE(test::entryNames(here->support / "storage.tmp").empty());
  EXPECT_TRUE(log.has("rec-1: tombstone written, 3 objects deleted"));
  for (const auto& state : {here->ledger->state(), here->stored()}) {
    EXPECT_EQ(state.tombstonesWritten, std::set<std::string>{"rec-1"});
    EXPECT_TRUE(state.pendingTombstones.empty());
    EXPECT_FALSE(state.recordings.contains("rec-1"));
  }

  BucketDeletions::trashRecording(there->executor, there->recording("rec-1"), std::nullopt);
  EXPECT_TRUE(there->executor.archive.scan().recordings.empty());
  EXPECT_EQ(there->trashedItems.size(), 1u);
  EXPECT_TRUE(log.has("rec-1: deleted on another device; moved to the Trash"));
  const auto thereState = there->stored();
  EXPECT_FALSE(thereState.recordings.contains("rec-1"));
  EXPECT_EQ(thereState.trashedForTombstones, std::set<std::string>{"rec-1"});

  // Put back here: the tombstone goes; a second withdrawal finds it gone and still succeeds.
  for (int round = 0; round < 2; ++round) {
    here->ledger->changeAndSave([](BucketState& state) { state.tombstonesWritten.insert("rec-1"); });
    BucketDeletions::withdrawTombstone(here->executor, "rec-1");
    EXPECT_FALSE(tombstone("rec-1"));
    EXPECT_TRUE(here->stored().tombstonesWritten.empty());
  }
  EXPECT_TRUE(log.has("rec-1: put back here; tombstone withdrawn"));
}

// A tombstone stored whose answer was lost is this computer's when it holds
// the very bytes of the deletion still waiting here; another device's, of
// another moment, is not.
TEST_F(BucketDeletionsGatewayTest, OnlyATombstoneOfTheWaitingDeletionIsRecordedAsWritten) {
  pushNew(*here, record(*here, "rec-1"));
  deleteHere("rec-1", deletedAt);
  BucketDeletions::writeTombstone(there->executor, "rec-1", at("2025-05-03T09:00:00Z"), {});
  BucketDeletions::recordStoredTombstones(here->executor, {"rec-1"});
  EXPECT_TRUE(here->stored().tombstonesWritten.empty());

  BucketDeletions::writeTombstone(there->executor, "rec-1", deletedAt, {});
  test::LogCapture log;
  BucketDeletions::recordStoredTombstones(here->executor, {"rec-1"});
  EXPECT_EQ(here->stored().tombstonesWritten, std::set<std::string>{"rec-1"});
  EXPECT_EQ(here->stored().pendingTombstones.count("rec-1"), 1u);
  EXPECT_TRUE(log.has("rec-1: its tombstone was stored before; recorded"));
}

TEST_F(BucketDeletionsGatewayTest, ATombstoneWithoutObjectsIsWrittenAndOverwritten) {
  here->ledger->changeAndSave([&](BucketState& state) {
    state.record("rec-2", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
    state.pendingTombstones["rec-2"] = deletedAt;
  });
  test::LogCapture log;
  BucketDeletions::writeTombstone(here->executor, "rec-2", deletedAt, {});
  EXPECT_TRUE(log.has("rec-2: tombstone written, 0 objects deleted"));
  const auto state = here->stored();
  EXPECT_FALSE(state.recordings.contains("rec-2"));
  EXPECT_TRUE(state.pendingTombstones.empty());

  const auto later = at("2025-06-01T00:00:00Z");
  BucketDeletions::writeTombstone(here->executor, "rec-2", later, {});
  EXPECT_EQ(tombstone("rec-2"), BucketTombstone{later}.encoded());
}

TEST_F(BucketDeletionsGatewayTest, ATombstoneThatCannotBeStoredChangesNothing) {
  pushNew(*here, record(*here, "rec-3"));
  deleteHere("rec-3", deletedAt);
  const auto before = here->stored();

  EXPECT_EQ(test::thrownBy<BucketError>(
                [&] { BucketDeletions::writeTombstone(here->executor, "a/b", deletedAt, {}); }),
            BucketError::unsafeID());
  EXPECT_TRUE(here->executor.client.listAll(prefix_ + "deleted/").empty());

  auto refused = here->executor;
  refused.client = server_->client(WallClock::system(), S3Client::Multipart::standard, "not-the-secret");
  EXPECT_EQ(test::thrownBy<S3Error>([&] {
              BucketDeletions::writeTombstone(refused, "rec-3", deletedAt, listed("rec-3"));
            }).errorClass(),
            S3Error::Class::key);
  EXPECT_EQ(here->stored(), before);
  EXPECT_EQ(listed("rec-3").size(), 3u);
  EXPECT_TRUE(test::entryNames(here->support / "storage.tmp").empty());
}

TEST_F(BucketDeletionsGatewayTest, ARecordingThatCannotBeTrashedStaysWithItsRecords) {
  pushNew(*here, record(*here, "rec-4"));
  here->ledger->changeInMemory([](BucketState& state) {
    state.record("rec-4", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
  });
  auto stuck = here->executor;
  stuck.trash = Trash([](const std::filesystem::path&) {
    throw std::system_error(EACCES, std::generic_category(), "trash");
  });
  EXPECT_EQ(test::thrownBy<ArchiveError>(
                [&] { BucketDeletions::trashRecording(stuck, here->recording("rec-4"), std::nullopt); }),
            ArchiveError::fileSystem("trash", EACCES));
  // The move was remembered before it was tried, and is never seen done:
  // the recording is no put-back, and the next pass tries again.
  const auto state = here->ledger->state();
  EXPECT_TRUE(state.recordings.contains("rec-4"));
  EXPECT_TRUE(state.movingToTrash.contains("rec-4"));
  EXPECT_FALSE(state.isPutBack("rec-4", here->recording("rec-4").manifest.firstSyncedAt));
  EXPECT_EQ(here->stored(), state);
}

// What a kill or a failed write just after the move leaves must still tell
// a later put-back from a recording never moved.
TEST_F(BucketDeletionsGatewayTest, AMoveToTheTrashIsRememberedOnTheDeviceBeforeItIsMade) {
  pushNew(*here, record(*here, "rec-6"));
  const auto firstSynced = here->recording("rec-6").manifest.firstSyncedAt;
  std::optional<BucketState> atTheMove;
  auto watched = here->executor;
  watched.trash = Trash([&](const std::filesystem::path& item) {
    atTheMove = here->stored();
    here->executor.trash.move(item);
  });
  BucketDeletions::trashRecording(watched, here->recording("rec-6"), "etag-tombstone");
  ASSERT_TRUE(atTheMove);
  EXPECT_EQ(atTheMove->trashedForTombstones, std::set<std::string>{"rec-6"});
  EXPECT_EQ(atTheMove->knownTombstoneETag("rec-6"), "etag-tombstone");
  EXPECT_TRUE(atTheMove->movingToTrash.contains("rec-6"));
  EXPECT_TRUE(atTheMove->recordings.contains("rec-6"));
  const auto after = here->stored();
  EXPECT_TRUE(after.movingToTrash.empty());
  EXPECT_FALSE(after.recordings.contains("rec-6"));
  EXPECT_TRUE(after.isPutBack("rec-6", firstSynced));
}

// The gateway ignores If-Match on a deletion.
TEST_F(BucketDeletionsMotoTest, AnObjectRewrittenAfterTheListingWaitsForTheNextTombstone) {
  pushNew(*here, record(*here, "rec-5"));
  const auto seen = listed("rec-5");
  writeFile(there->supportRoot / "newer.md", "# newer\n");
  there->executor.client.put(prefix_ + "recordings/rec-5/transcript.md", there->supportRoot / "newer.md",
                             "text/markdown", S3WriteCondition::none());
  deleteHere("rec-5", deletedAt);

  test::LogCapture log;
  BucketDeletions::writeTombstone(here->executor, "rec-5", deletedAt, seen);
  EXPECT_TRUE(tombstone("rec-5"));
  EXPECT_EQ(listed("rec-5").size(), 1u);
  EXPECT_TRUE(log.has("rec-5: written by another device meanwhile; left for the next sync"));
  // Published, but still pending: the next pass writes it again and deletes what it lists.
  auto state = here->stored();
  EXPECT_EQ(state.tombstonesWritten, std::set<std::string>{"rec-5"});
  EXPECT_TRUE(state.pendingTombstones.contains("rec-5"));
  EXPECT_TRUE(state.recordings.contains("rec-5"));

  // An object gone meanwhile counts as deleted.
  auto again = listed("rec-5");
  again["audio.ogg"] = seen.at("audio.ogg");
  BucketDeletions::writeTombstone(here->executor, "rec-5", deletedAt, again);
  EXPECT_TRUE(listed("rec-5").empty());
  state = here->stored();
  EXPECT_TRUE(state.pendingTombstones.empty());
  EXPECT_FALSE(state.recordings.contains("rec-5"));
}

// The tombstone's ETag as written is the one a listing shows; another
// device's tombstone written over it since the listing stays when this
// computer's user puts the recording back (the gateway ignores a
// condition on a deletion).
TEST_F(BucketDeletionsMotoTest, AWithdrawalLeavesATombstoneAnotherDeviceWroteOverItsOwn) {
  pushNew(*here, record(*here, "rec-1"));
  deleteHere("rec-1", deletedAt);
  BucketDeletions::writeTombstone(here->executor, "rec-1", deletedAt, {});
  const auto written = here->stored().tombstoneETags.at("rec-1");
  const auto listing = here->executor.layout.read(here->executor.client.listAll(prefix_));
  EXPECT_EQ(listing.tombstoneETags, (std::map<std::string, std::string>{{"rec-1", written}}));

  const auto later = at("2025-05-03T09:00:00Z");
  BucketDeletions::writeTombstone(there->executor, "rec-1", later, {});
  test::LogCapture log;
  BucketDeletions::withdrawTombstone(here->executor, "rec-1");
  EXPECT_EQ(tombstone("rec-1"), BucketTombstone{later}.encoded());
  EXPECT_EQ(here->stored().tombstonesWritten, std::set<std::string>{"rec-1"});
  EXPECT_TRUE(log.has("rec-1: written by another device meanwhile; left for the next sync"));
}

} // namespace
} // namespace velmora
