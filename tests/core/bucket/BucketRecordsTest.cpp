// The records of the files a step brought into step survive a kill that
// comes right after it, so that the user's next edit is pushed and never
// taken for a conflict with the version this computer itself uploaded.
#include "core/bucket/BucketPlanner.h"

#include "BucketMachines.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::readFile;
using test::writeFile;

class BucketRecordsGatewayTest : public test::TwoMachinesTest {
protected:
  void SetUp() override { start(test::S3Server::gateway(), "no S3 gateway started"); }

  // What the planner decides for one file of the recording, from the state on disk.
  std::optional<BucketFileAction> planned(const std::string& id, const std::string& name) {
    const auto recording = here->recording(id);
    const auto state = here->stored();
    const auto records = state.recordings.contains(id) ? state.recordings.at(id) : BucketState::FileRecords{};
    const auto remote = listed(id);
    const auto files = BucketLocalFiles::measure(recording, records, remote);
    const auto record = records.find(name);
    return BucketPlanner::action(files.measured.at(name), remote.at(name),
                                 record == records.end() ? std::nullopt : std::optional(record->second),
                                 BucketFiles::Kind::derived, true);
  }
};

TEST_F(BucketRecordsGatewayTest, AStepsRecordsOutliveAKillRightAfterIt) {
  const auto recording = record(*here, "rec-1");
  ASSERT_TRUE(pushNew(*here, recording).manifestUploaded);
  // Killed before the phase wrote its state: the next run reads what is on disk.
  here->restart();
  const auto objects = listed("rec-1");
  const auto stored = here->stored();
  ASSERT_TRUE(stored.recordings.contains("rec-1"));
  for (const auto& name : {"transcript.md", "audio.ogg", ".manifest.json"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(stored.recordings.at("rec-1").contains(name));
    EXPECT_EQ(stored.recordings.at("rec-1").at(name).etag, objects.at(name).etag);
  }

  // The user edits the transcript again: an edit to push, not a conflict.
  writeFile(recording.dir / "transcript.md", "# words, edited after the sync\n");
  EXPECT_EQ(planned("rec-1", "transcript.md"),
            BucketFileAction::upload(S3WriteCondition::replacing(objects.at("transcript.md").etag)));

  // The same for records a pull writes.
  ASSERT_EQ(pullNew(*there, "rec-1").downloaded, 3);
  there->restart();
  EXPECT_EQ(there->stored().recordings.at("rec-1").size(), 3u);
}

} // namespace
} // namespace velmora
