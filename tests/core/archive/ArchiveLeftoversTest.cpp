#include "core/archive/Archive.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/archive/Sha256File.h"

#include "ArchiveTestSupport.h"
#include "support/QuietChange.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace velmora {
namespace {

using test::at;
using test::entryNames;
using test::putRecording;
using test::recordingManifest;
using test::writeFile;

const Timestamp start = at("2025-03-03T09:05:30Z");
const Timestamp runStart = at("2026-01-10T12:00:00Z");

void setModified(const std::filesystem::path& file, Timestamp time) {
  const timespec times[2] = {{time.seconds(), 0}, {time.seconds(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class ArchiveLeftoversTest : public ::testing::Test {
protected:
  // A recording whose manifest names "audio.ogg" holding `audio`; the file
  // itself holds `stored`, or is absent when none.
  // A recording's manifest naming "audio.ogg" holding `audio`.
  Manifest withAudio(const std::string& id, const std::string& audio) {
    writeFile(root / "scratch", audio);
    auto manifest = recordingManifest(id, start);
    manifest.audio = AudioEntry{"audio.ogg", audio.size(), std::nullopt, sha256File(root / "scratch")};
    std::filesystem::remove(root / "scratch");
    return manifest;
  }

  std::filesystem::path put(const std::string& audio, const std::optional<std::string>& stored,
                            const std::string& id = "rec1",
                            std::string_view relative = "2025/03/2025-03-03_0905") {
    const auto folder = putRecording(root, relative, withAudio(id, audio));
    if (stored) writeFile(folder / "audio.ogg", *stored);
    writeFile(folder / "transcript.md", "# words\n");
    return folder;
  }

  // Notes in `listedFolders` the name of every folder the archive lists from now on.
  void countListings() {
    archive.fileSystem.names = [this,
                                live = Archive::FileSystem::live()](const std::filesystem::path& folder) {
      listedFolders.insert(folder.filename().string());
      return live.names(folder);
    };
  }

  test::TempDir root;
  Archive archive{root.path(), "UTC"};
  std::set<std::string> listedFolders;
  std::vector<std::filesystem::path> trashed;
  Trash trash{[this](const std::filesystem::path& item) {
    trashed.push_back(item.filename());
    std::filesystem::remove(item);
  }};
};

// Part files of downloads and temporary files of writes that a kill cut
// short go; one written since the run began may belong to a download or a
// write still running and stays.
TEST_F(ArchiveLeftoversTest, PartAndTemporaryFilesWrittenBeforeTheRunAreRemoved) {
  const auto folder = put("OggS new", "OggS new");
  for (const auto* name : {".audio.m4a.part", "audio.ogg.part", "transcript.md.part",
                           "..audio.mp3.part.tmp-1a2b3c4d", ".transcript.md.tmp-9f9d6535",
                           ".manifest.json.tmp-0badf00d", "..transcript.clean.json.tmp-00000000"}) {
    writeFile(folder / name, "partial");
    setModified(folder / name, at("2026-01-10T11:00:00Z"));
  }
  for (const auto* name : {".audio.mp3.part", ".summary.md.tmp-12345678"}) {
    writeFile(folder / name, "being written");
    setModified(folder / name, at("2026-01-10T12:00:01Z"));
  }
  archive.clearRecordingLeftovers(runStart, trash);
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{".audio.mp3.part", ".manifest.json", ".summary.md.tmp-12345678",
                                   "audio.ogg", "transcript.md"}));
}

// A recording being made, or one a crash left to be recovered, keeps its
// audio and video in part files until its manifest names its audio.
TEST_F(ArchiveLeftoversTest, TheRecordingsPartFilesOfAnUnfinishedRecordingStay) {
  const auto folder = putRecording(root, "2025/03/2025-03-03_0905", recordingManifest("rec1", start));
  for (const auto* name : {"audio.ogg.part", "video.mov.part"}) {
    writeFile(folder / name, "recorded before a crash");
    setModified(folder / name, at("2026-01-10T11:00:00Z"));
  }
  archive.clearRecordingLeftovers(runStart, trash);
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{".manifest.json", "audio.ogg.part", "video.mov.part"}));
}

// Audio of an earlier version that a kill kept from being removed goes once
// the audio the manifest names is in place; while that change is unfinished
// the earlier audio stays, and the named audio always does.
TEST_F(ArchiveLeftoversTest, AudioTheManifestNoLongerNamesGoesOnceTheNamedAudioIsInPlace) {
  const struct {
    const char* what;
    std::optional<std::string> stored;
    bool formerRemoved;
  } cases[] = {
      {"named audio in place", "OggS new", true},
      {"named audio unlike its manifest", "OggS half", false},
      {"named audio missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = put("OggS new", c.stored);
    writeFile(folder / "audio.m4a", "old audio");
    writeFile(folder / "notes.m4a", "not audio by its name");
    archive.clearRecordingLeftovers(runStart, trash);
    EXPECT_EQ(std::filesystem::exists(folder / "audio.m4a"), !c.formerRemoved);
    EXPECT_EQ(std::filesystem::exists(folder / "audio.ogg"), c.stored.has_value());
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.m4a"));
    EXPECT_TRUE(std::filesystem::exists(folder / "transcript.md"));
    std::filesystem::remove_all(root / "2025");
  }
}

// A kill between setting aside the manifest that lost a conflict and
// moving it to the Trash left it in the folder, under this or an earlier
// name of the folder; the next run finishes the move, also for a recording
// without audio, and leaves other files alone. A copy of the manifest in
// place is only removed: the conflict comes again.
TEST_F(ArchiveLeftoversTest, AManifestSetAsideForTheTrashGoesThere) {
  const auto folder = putRecording(root, "2025/03/2025-03-03_0905 Renamed", recordingManifest("rec1", start));
  const std::vector<std::string> setAside{".2025-03-03_0905 Renamed rec1.manifest.json",
                                          "2025-03-03_0905 Renamed rec1.manifest.json",
                                          "2025-03-03_0905 rec1.manifest.json"};
  for (const auto& name : setAside) writeFile(folder / name, "{}");
  for (const auto* name : {"2025-03-03_0905 rec2.manifest.json", "rec1.manifest.json", "notes rec1.json"})
    writeFile(folder / name, "{}");
  // Killed before the replacement: a copy of the manifest still in place.
  std::filesystem::copy_file(folder / ".manifest.json",
                             folder / "2025-03-03_0905 Earlier rec1.manifest.json");
  archive.clearRecordingLeftovers(runStart, trash);
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(trashed, (std::vector<std::filesystem::path>(setAside.begin(), setAside.end())));
  EXPECT_EQ(entryNames(folder), (std::set<std::string>{".manifest.json", "2025-03-03_0905 rec2.manifest.json",
                                                       "notes rec1.json", "rec1.manifest.json"}));
  EXPECT_EQ(archive.scan().recordings.at("rec1").manifest, recordingManifest("rec1", start));
}

// A kill after the new summary replaced one edited by hand, or a Trash that
// refused the edit then, left the edit beside the summary: the next run
// moves it to the Trash. A kill before the replacement left a mere copy of
// the summary in place, which is only removed.
TEST_F(ArchiveLeftoversTest, ASummaryEditedByHandAndKeptBesideTheNewOneGoesToTheTrash) {
  const struct {
    const char* what;
    std::string kept;
    std::vector<std::filesystem::path> trashed;
  } cases[] = {
      {"replaced", "my own notes\n", {"summary (edited).md"}},
      {"not yet replaced", "the summary\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trashed.clear();
    const auto folder = put("OggS new", "OggS new");
    writeFile(folder / "summary.md", "the summary\n");
    writeFile(folder / "summary (edited).md", c.kept);
    archive.clearRecordingLeftovers(runStart, trash);
    EXPECT_EQ(trashed, c.trashed);
    EXPECT_EQ(entryNames(folder),
              (std::set<std::string>{".manifest.json", "audio.ogg", "summary.md", "transcript.md"}));
    std::filesystem::remove_all(root / "2025");
  }
}

// A manifest from the storage may give its files any safe name, also one
// that looks like a leftover: a file the folder's manifest names is the
// recording's own and stays, audio included.
TEST_F(ArchiveLeftoversTest, FilesTheManifestNamesAreNeverLeftovers) {
  writeFile(root / "scratch", "OggS audio");
  auto manifest = recordingManifest("rec1", start);
  manifest.audio = AudioEntry{"audio rec1.manifest.json", 10, std::nullopt, sha256File(root / "scratch")};
  manifest.summary = SummaryEntry{};
  manifest.summary->file = "audio.summary.md";
  const auto folder = putRecording(root, "2025/03/2025-03-03_0905", manifest);
  writeFile(folder / "audio rec1.manifest.json", "OggS audio");
  writeFile(folder / "audio.summary.md", "# Summary\n");
  archive.clearRecordingLeftovers(runStart, trash);
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{".manifest.json", "audio rec1.manifest.json", "audio.summary.md"}));
}

// A sweep lists only the folders that may hold leftovers since the last one
// began: one where an entry was made, a folder moved into a month (with its
// own times set back, as a restore keeps them) and the other folders of
// that month, one the last sweep left something in, and one whose manifest
// could not be read then. A folder left alone is listed once.
TEST_F(ArchiveLeftoversTest, ASweepListsOnlyTheFoldersThatMayHoldLeftoversSinceTheLast) {
  countListings();
  const auto quiet = put("OggS new", "OggS new", "rec1", "2025/01/2025-01-03_0905");
  const auto madeIn = put("OggS new", "OggS new", "rec2", "2025/02/2025-02-03_0905");
  put("OggS new", "OggS new", "rec3", "2025/03/2025-03-03_0905");
  const auto busy = put("OggS new", "OggS new", "rec4", "2025/04/2025-04-03_0905");
  writeFile(busy / "audio.ogg.part", "being written");
  setModified(busy / "audio.ogg.part", at("2026-01-10T12:00:01Z"));
  const auto broken = put("OggS new", "OggS new", "rec5", "2025/05/2025-05-03_0905");
  const auto manifest = test::readFile(broken / Manifest::fileName);
  writeFile(broken / Manifest::fileName, "{");
  writeFile(broken / "audio.ogg.part", "partial");
  setModified(broken / "audio.ogg.part", at("2026-01-10T11:00:00Z"));
  test::TempDir elsewhere;
  const auto restored = putRecording(elsewhere, "2025-03-09_1000", withAudio("rec6", "OggS new"));
  writeFile(restored / "audio.ogg", "OggS new");
  writeFile(restored / "transcript.md", "# words\n");
  writeFile(restored / "audio.ogg.part", "partial");
  setModified(restored / "audio.ogg.part", at("2026-01-10T11:00:00Z"));

  LastLeftoverSweep last;
  const auto sweep = [&](Timestamp before) {
    test::letChangesSettle(root.path());
    listedFolders.clear();
    archive.clearRecordingLeftovers(before, trash, archive.scan(), last);
    return listedFolders;
  };
  using Names = std::set<std::string>;
  EXPECT_EQ(sweep(runStart),
            (Names{"2025-01-03_0905", "2025-02-03_0905", "2025-03-03_0905", "2025-04-03_0905"}));
  EXPECT_EQ(sweep(runStart), Names{"2025-04-03_0905"});
  EXPECT_TRUE(std::filesystem::exists(busy / "audio.ogg.part"));

  writeFile(madeIn / "audio.ogg.part", "partial");
  setModified(madeIn / "audio.ogg.part", at("2026-01-10T11:00:00Z"));
  setModified(restored, at("2025-03-09T10:00:00Z"));
  std::filesystem::rename(restored, root / "2025/03/2025-03-09_1000");
  writeFile(broken / Manifest::fileName, manifest);
  const auto later = at("2026-01-10T13:00:00Z");
  EXPECT_EQ(sweep(later), (Names{"2025-02-03_0905", "2025-03-03_0905", "2025-03-09_1000", "2025-04-03_0905",
                                 "2025-05-03_0905"}));
  for (const auto& folder : {madeIn, root / "2025/03/2025-03-09_1000", busy, broken})
    EXPECT_EQ(entryNames(folder), (Names{".manifest.json", "audio.ogg", "transcript.md"})) << folder;
  sweep(later);
  EXPECT_EQ(sweep(later), Names{});
  EXPECT_TRUE(std::filesystem::exists(quiet / "audio.ogg"));
}

// A later run starts from the record the last sweep kept: it lists only
// what the sweep of the run before would have listed. A record of another
// archive, or one damaged or missing, lists every folder.
TEST_F(ArchiveLeftoversTest, ALaterRunListsOnlyWhatTheLastSweepKeptItToList) {
  countListings();
  const auto quiet = put("OggS new", "OggS new", "rec1", "2025/01/2025-01-03_0905");
  const auto busy = put("OggS new", "OggS new", "rec2", "2025/02/2025-02-03_0905");
  writeFile(busy / "audio.ogg.part", "being written");
  setModified(busy / "audio.ogg.part", at("2026-01-10T12:00:01Z"));
  test::TempDir support;
  const auto record = support / "leftover-sweep.json";
  const auto sweepInANewRun = [&] {
    test::letChangesSettle(root.path());
    listedFolders.clear();
    LastLeftoverSweep last(record);
    archive.clearRecordingLeftovers(runStart, trash, archive.scan(), last);
    return listedFolders;
  };
  using Names = std::set<std::string>;
  const Names every{"2025-01-03_0905", "2025-02-03_0905"};
  EXPECT_EQ(sweepInANewRun(), every);
  EXPECT_EQ(sweepInANewRun(), Names{"2025-02-03_0905"});

  const auto kept = test::readFile(record);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(record); }},
      {"damaged", [&] { writeFile(record, kept.substr(0, kept.size() / 2)); }},
      {"of another archive",
       [&] {
         auto other = kept;
         other.replace(other.find(root.path().native()), root.path().native().size(),
                       support.path().native());
         writeFile(record, other);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(sweepInANewRun(), every);
    EXPECT_EQ(sweepInANewRun(), Names{"2025-02-03_0905"});
  }
  EXPECT_TRUE(std::filesystem::exists(quiet / "audio.ogg"));
}

} // namespace
} // namespace velmora
