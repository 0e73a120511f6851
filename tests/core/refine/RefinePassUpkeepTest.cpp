/*
 * Checks the housekeeping around a refine pass: which folders are due for a new name, how they are
 * renamed with progress, and how transcript hashes and failure records are kept in the manifests.
 * The rename rule is tested on recordings that exist in memory, while the other tests place
 * folders in a temporary directory. Those hand RefinePass a map of recordings, with candidates
 * derived from it where a call needs them, and RefinePass updates the map in place.
 */
#include "core/refine/RefinePass.h"

#include "RefineTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const auto now = test::instant("2024-06-01T08:00:00Z");
const auto raw = test::rawTranscript({{"speaker_1", "hello"}});

// The folder is just a path, as this helper writes no files. The change runs after the manifest is
// built, so it can replace what forNewRecording set.
LocalRecording named(std::string leaf, std::function<void(Manifest&)> change) {
  LocalRecording recording{std::filesystem::path("/archive/2024/06") / leaf,
                           Manifest::forNewRecording("rec-1", "Call with Ann", now, 1000, now), false};
  change(recording.manifest);
  return recording;
}

TEST(RefineNeedsRenameTest, OnlyANameTheSystemWroteLastFollowsTheTitle) {
  const auto titled = [](std::string text, std::optional<std::string> written) {
    // Captures by copy because the returned lambda outlives both parameters.
    return [=](Manifest& m) { m.title = TitleEntry{text, now, written}; };
  };
  const auto imported = [](Manifest& m) { m.origin = "import"; };
  struct Case {
    const char* name;
    LocalRecording recording;
    bool due;
  };
  // What follows the identity in the folder name is compared with the suffix recorded last. "Old"
  // with "Old" recorded is renamed after "Plans", but "Mine" with "Old" recorded stays as it is.
  const std::vector<Case> cases{
      {"nothing to name after", named("2024-06-01_0800", [](Manifest&) {}), false},
      {"identity alone with a title", named("2024-06-01_0800", titled("Plans", std::nullopt)), true},
      {"already named", named("2024-06-01_0800 Plans", titled("Plans", "Plans")), false},
      {"the title changed", named("2024-06-01_0800 Old", titled("Plans", "Old")), true},
      {"the user typed the name", named("2024-06-01_0800 Mine", titled("Plans", "Old")), false},
      {"not an identity", named("Meeting notes", titled("Plans", std::nullopt)), false},
      {"an imported name", named("2024-06-01_0800", imported), true},
      {"an imported folder named after its file", named("2024-06-01_0800 Call with Ann", imported), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefinePass::needsRename(c.recording), c.due);
  }
}

class RefineUpkeepTest : public testing::Test {
protected:
  // The day must be a single digit because it follows a fixed "0": 3 gives "2024-05-03", while 10
  // would give "2024-05-010".
  LocalRecording place(const std::string& id, int day) {
    const auto start = test::instant("2024-05-0" + std::to_string(day) + "T10:00:00Z");
    return test::placeTranscribed(dir.path(), id, start, "2024-05-0" + std::to_string(day) + "_1000", raw);
  }
  Archive archive() const { return Archive(dir.path(), "UTC"); }

  test::TempDir dir;
  test::LogCapture log;
};

TEST_F(RefineUpkeepTest, FoldersDueForARenameAreNamedWithProgress) {
  RefinePass::Recordings recordings;
  for (int day = 1; day <= 3; ++day) {
    auto recording = place("rec-" + std::to_string(day), day);
    // The title is set after the folder was placed under its bare identity, which makes the folder
    // due for a rename.
    recording.manifest.setTitle("Talk " + std::to_string(day), now);
    recordings[recording.manifest.id] = recording;
  }
  std::vector<PassProgress> reports;
  RefinePass::nameFolders(archive(), recordings, RefinePlanner::candidates(recordings), std::nullopt,
                          ProgressReporter([&](const PassProgress& report) { reports.push_back(report); }));

  EXPECT_EQ(recordings.at("rec-2").dir.filename(), "2024-05-02_1000 Talk 2");
  EXPECT_EQ(recordings.at("rec-2").manifest.title->folderSuffix, "Talk 2");
  // Seven fits one opening report plus two for each of the three folders.
  ASSERT_EQ(reports.size(), 7u);
  EXPECT_EQ(reports.front(), PassProgress(JobPhase::namingFolders, std::nullopt, 0, 3));
  // The candidates come in the map's order.
  EXPECT_EQ(reports.at(1), PassProgress(JobPhase::namingFolders, "rec-1", 0, 3));
  EXPECT_EQ(reports.at(6), PassProgress(JobPhase::namingFolders, std::nullopt, 3, 3));
}

TEST_F(RefineUpkeepTest, ASummaryThatIsNotCurrentDoesNotNameTheFolder) {
  auto recording = place("rec-1", 1);
  // The summary carries a hash that is not this transcript's, so its title must not reach the
  // folder name.
  recording.manifest.summary = SummaryEntry{"Old Title", "summary.md", "anthropic", "m", "other hash", now};
  RefinePass::Recordings recordings{{"rec-1", recording}};
  RefinePass::nameFolders(archive(), recordings, RefinePlanner::candidates(recordings), std::nullopt,
                          ProgressReporter::none());
  EXPECT_EQ(recordings.at("rec-1"), recording);
}

TEST_F(RefineUpkeepTest, ComputedHashesAreStoredOnceAndRetriesClearOnlyTheirRecords) {
  RefinePass::Recordings recordings{{"rec-1", place("rec-1", 1)}, {"rec-2", place("rec-2", 2)}};
  auto candidates = RefinePlanner::candidates(recordings);
  // The candidates were taken while rec-2 still had its transcript entry, so recordHashes meets a
  // candidate whose recording has lost it. The manifest on disk keeps the entry, which shows
  // whether it was overwritten.
  recordings.at("rec-2").manifest.transcript.reset();
  RefinePass::recordHashes(recordings, candidates);
  EXPECT_TRUE(Archive::readManifest(recordings.at("rec-1").dir).transcript->transcriptSHA256);
  EXPECT_TRUE(Archive::readManifest(recordings.at("rec-2").dir).transcript) << "not written without an entry";
  // rec-1 comes first in the map's order. Its hash is now found in the manifest, so the file need
  // not be hashed again.
  EXPECT_FALSE(RefinePlanner::candidates(recordings).at(0).shaComputed);

  const ProcessingErrorEntry failure{
      RefineStep::summary, FailureClass::rejected, "x", std::nullopt, 1, now, std::nullopt, "h"};
  recordings.at("rec-1").manifest.processingError = failure;
  RefinePass::clearFailures(recordings, std::set<std::string>{"rec-1", "rec-2"});
  EXPECT_FALSE(recordings.at("rec-1").manifest.processingError);
  EXPECT_FALSE(Archive::readManifest(recordings.at("rec-1").dir).processingError);
  EXPECT_EQ(log.starting("rec-").size(), 1u) << "a recording without a record writes nothing";
}

} // namespace
} // namespace velmora
