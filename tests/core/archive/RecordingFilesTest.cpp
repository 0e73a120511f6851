#include "core/archive/RecordingFiles.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;

// Readers that share the looks see each file as it was at its first look;
// the manifest and the audio file as the scan saw them.
TEST(RecordingFilesTest, EachFileIsLookedAtOnceAndTheScannedOnesNotAgain) {
  test::TempDir root;
  auto manifest = test::recordingManifest("rec1", at("2025-03-03T09:05:00Z"));
  manifest.audio = AudioEntry{.file = "audio.ogg", .bytes = 4, .sha256 = std::string(64, 'a')};
  const auto folder = test::putRecording(root, "2025/03/rec1", manifest);
  test::writeFile(folder / "audio.ogg", "Oggs");
  test::writeFile(folder / "transcript.md", "text");
  const auto scan = Archive(root.path(), "UTC").scan();
  const auto& recording = scan.recordings.at("rec1");

  RecordingFiles files;
  const auto transcript = files.status(recording, "transcript.md");
  EXPECT_TRUE(transcript.regular);
  for (const auto* name : {"transcript.md", "audio.ogg", ".manifest.json"})
    std::filesystem::remove(folder / name);
  EXPECT_EQ(
      files.statuses(recording, {".manifest.json", "transcript.md", "audio.ogg", "summary.md"}),
      (std::vector<FileStatus>{*recording.manifestFile, transcript, *recording.audioFile, FileStatus{}}));

  test::writeFile(folder / "summary.md", "x");
  EXPECT_FALSE(files.status(recording, "summary.md").exists);
  EXPECT_TRUE(RecordingFiles().status(recording, "summary.md").regular);
  EXPECT_FALSE(RecordingFiles().status(recording, "transcript.md").exists);
}

// The first look at a recording's files takes its companions along: a later
// reader sees them as they were then.
TEST(RecordingFilesTest, CompanionsAreLookedAtWithTheFirstFile) {
  test::TempDir root;
  const auto folder =
      test::putRecording(root, "2025/03/rec1", test::recordingManifest("rec1", at("2025-03-03T09:05:00Z")));
  test::writeFile(folder / "summary.md", "summary");
  const auto scan = Archive(root.path(), "UTC").scan();
  const auto& recording = scan.recordings.at("rec1");

  RecordingFiles files([](const LocalRecording&) {
    return std::vector<std::string>{"summary.md", "notes.md"};
  });
  EXPECT_FALSE(files.status(recording, "transcript.md").exists);
  std::filesystem::remove(folder / "summary.md");
  test::writeFile(folder / "notes.md", "notes");
  const auto looked = files.statuses(recording, {"summary.md", "notes.md"});
  EXPECT_TRUE(looked[0].regular);
  EXPECT_FALSE(looked[1].exists);
}

} // namespace
} // namespace velmora
