/*
 * Lays out folders in a temporary archive, scans it and checks which recordings, broken folders,
 * duplicates and log lines come out. The archive object exists before the folders do, as a scan
 * reads the tree when it is called. Where log lines matter, the LogCapture is set up before the
 * call that writes them. The later tests cover the scan limited to the months around a start, the
 * turning of exceptions into ArchiveError, and the time zone used for folder names.
 */
#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/foundation/ContextError.h"

#include "ArchiveTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <system_error>

namespace velmora {
namespace {

using test::at;
using test::putRecording;
using test::recordingManifest;
using test::writeFile;

// Reduces a scan to its ids, for tests that ask only which recordings were found. Broken folders
// do not show in it.
std::set<std::string> idsOf(const ArchiveScan& scan) {
  std::set<std::string> ids;
  for (const auto& [id, recording] : scan.recordings) ids.insert(id);
  return ids;
}

// Returns the error that reading the manifest ends in. If the read succeeds, the test is marked as
// failed, and the error returned at the end only gives the caller a value to go on with.
// Exceptions of other types pass through.
ArchiveError readFailure(const std::filesystem::path& folder) {
  try {
    Archive::readManifest(folder);
  } catch (const ArchiveError& error) {
    return error;
  }
  ADD_FAILURE() << "the manifest of " << folder << " was read";
  return ArchiveError::io("read");
}

class ArchiveScanTest : public ::testing::Test {
protected:
  // The start goes into the manifest only and need not fit the folder, so a test can put a
  // recording under any path.
  std::filesystem::path put(std::string_view relative, const std::string& id,
                            Timestamp start = at("2025-03-03T09:05:00Z")) {
    return putRecording(root, relative, recordingManifest(id, start));
  }

  // Declared before the archive, which is built from its path.
  test::TempDir root;
  Archive archive{root.path(), "UTC"};
};

TEST_F(ArchiveScanTest, MissingOrEmptyArchiveHasNoRecordings) {
  // A root that does not exist counts as an empty archive, not as a failure.
  EXPECT_EQ(Archive(root / "missing", "UTC").scan(), ArchiveScan{});
  EXPECT_EQ(archive.scan(), ArchiveScan{});
}

TEST_F(ArchiveScanTest, WalksOnlyFourDigitYearsAndTwoDigitMonths) {
  // Two digits are enough for a month, so 13 and 00 are walked although no calendar has them. The
  // other four folders are passed over without being called broken.
  put("2025/13/x", "in-month-13");
  put("2025/00/any name at all", "in-month-00");
  put("2025/3/y", "one-digit-month");
  put("25/03/z", "two-digit-year");
  put(".2025/03/w", "hidden-year");
  put("2025/03/.rec.new", "staging");
  writeFile(root / "2025/03/stray-file", "x");
  writeFile(root / "2025/stray-file", "x");

  const auto scan = archive.scan();
  EXPECT_EQ(idsOf(scan), (std::set<std::string>{"in-month-00", "in-month-13"}));
  EXPECT_TRUE(scan.broken.empty());
  EXPECT_EQ(scan.recordings.at("in-month-13").dir, root / "2025/13/x");
  // Of the six folders put in place, only the two that were walked are counted.
  EXPECT_EQ(scan.foldersScanned(), 2u);
}

TEST_F(ArchiveScanTest, UnreadableManifestsAreBrokenWithTheirReason) {
  // Without a manifest text the folder gets no file here, which is a different failure from an
  // empty file. The two cases of version 3 show the order of the checks: missing data is reported
  // before the version, so only an otherwise complete manifest is called unsupported.
  const struct {
    const char* folder;
    std::optional<std::string> manifest;
    const char* description;
  } cases[] = {
      {"2025/03/a-none", std::nullopt, "no manifest"},
      {"2025/03/b-empty", "", "unparsable manifest: truncated"},
      {"2025/03/c-brace", "{", "unparsable manifest: syntax error"},
      {"2025/03/d-no-id", R"({"schema_version": 2})", "unparsable manifest: unexpected data"},
      {"2025/03/e-array", "[]", "unparsable manifest: unexpected data"},
      {"2025/03/f-v3", std::nullopt, "unsupported manifest schema_version 3"},
      {"2025/03/g-v3-no-id", R"({"schema_version": 3})", "unparsable manifest: unexpected data"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(root / c.folder);
    if (c.manifest) writeFile(root / c.folder / Manifest::fileName, *c.manifest);
  }
  // Replaces the file left out for f-v3 above by a manifest that is whole but for its version.
  auto newer = recordingManifest("v3", at("2025-03-03T09:05:00Z"));
  newer.schemaVersion = 3;
  putRecording(root, "2025/03/f-v3", newer);

  test::LogCapture log;
  const auto scan = archive.scan();
  EXPECT_TRUE(scan.recordings.empty());
  // Must stop the test if it fails, as the loop indexes scan.broken by case. The letters at the
  // start of the folder names keep the cases in path order, the order in which the broken folders
  // are expected.
  ASSERT_EQ(scan.broken.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(scan.broken[i], root / cases[i].folder);
    EXPECT_EQ(readFailure(root / cases[i].folder).description(), cases[i].description) << cases[i].folder;
  }
  EXPECT_TRUE(log.contains("folder without a valid manifest ("));
  EXPECT_TRUE(log.contains("); its recording will be downloaded again"));
}

TEST_F(ArchiveScanTest, AManifestThatCannotBeReadIsAFileSystemFailure) {
  // A folder takes the manifest's name. The error then carries the system's number, unlike that of
  // a file whose contents cannot be parsed.
  std::filesystem::create_directories(root / "2025/03/x" / Manifest::fileName);
  EXPECT_EQ(readFailure(root / "2025/03/x"), ArchiveError::fileSystem("read", EISDIR));
}

// A FIFO once stopped the scan at its folder for good; a link to a device
// was read without end.
TEST_F(ArchiveScanTest, AManifestThatIsNoRegularFileMakesItsFolderBroken) {
  std::filesystem::create_directories(root / "2025/03/fifo");
  // Nothing ever writes to this FIFO, so a plain blocking open would wait forever and the test
  // would hang instead of failing.
  if (::mkfifo((root / "2025/03/fifo" / Manifest::fileName).c_str(), 0600) != 0)
    GTEST_SKIP() << "the volume holds no FIFOs";
  std::filesystem::create_directories(root / "2025/03/zero");
  std::filesystem::create_symlink("/dev/zero", root / "2025/03/zero" / Manifest::fileName);
  const auto scan = archive.scan();
  EXPECT_EQ(scan.broken, (std::vector<std::filesystem::path>{root / "2025/03/fifo", root / "2025/03/zero"}));
  EXPECT_EQ(readFailure(root / "2025/03/fifo"), ArchiveError::fileSystem("read", EINVAL));
}

TEST_F(ArchiveScanTest, TheFirstFolderOfAnIdWinsAndTheDuplicateIsIgnored) {
  put("2025/03/2025-03-03_0905", "rec1");
  // The same id again, in a folder whose name sorts after the first.
  put("2025/03/2025-03-03_0905-2", "rec1");
  test::LogCapture log;
  const auto scan = archive.scan();
  ASSERT_EQ(scan.recordings.size(), 1u);
  EXPECT_EQ(scan.recordings.at("rec1").dir, root / "2025/03/2025-03-03_0905");
  EXPECT_TRUE(scan.broken.empty());
  EXPECT_TRUE(log.contains("two folders claim recording rec1; ignoring the duplicate"));
  // Kept for the status to name both folders; both stay where they are.
  EXPECT_EQ(scan.duplicates, (std::vector<DuplicateFolder>{{"rec1", root / "2025/03/2025-03-03_0905",
                                                            root / "2025/03/2025-03-03_0905-2"}}));
  EXPECT_TRUE(std::filesystem::exists(root / "2025/03/2025-03-03_0905-2" / Manifest::fileName));
}

TEST_F(ArchiveScanTest, FilesMissingWhenTheAudioIsNotThereWithItsSize) {
  const auto folderWithAudio = [&](const std::string& id, const std::string& file) {
    auto manifest = recordingManifest(id, at("2025-03-03T09:05:00Z"));
    // The hash does not belong to the contents written below, and yet "exact" counts as present:
    // the scan compares the size, not the contents.
    manifest.audio = AudioEntry{.file = file, .bytes = 1000, .sha256 = std::string(64, 'a')};
    return putRecording(root, "2025/03/" + id, manifest);
  };
  writeFile(folderWithAudio("exact", "a.ogg") / "a.ogg", std::string(1000, 'x'));
  writeFile(folderWithAudio("short", "a.ogg") / "a.ogg", std::string(999, 'x'));
  folderWithAudio("absent", "a.ogg");
  std::filesystem::create_directories(folderWithAudio("folder", "a.ogg") / "a.ogg");
  // The link leads to a file of 1000 bytes and counts as present, so it is the target's size that
  // is compared.
  const auto linked = folderWithAudio("linked", "a.ogg");
  writeFile(linked / "target.bin", std::string(1000, 'x'));
  std::error_code linking;
  std::filesystem::create_symlink("target.bin", linked / "a.ogg", linking);
  if (linking) GTEST_SKIP() << "the volume holds no links";
  // This path does lead to a file of the right size, that of "exact". It still counts as missing,
  // because the name leaves its own folder.
  folderWithAudio("outside", "../exact/a.ogg");
  put("2025/03/no-audio", "no-audio");

  const auto scan = archive.scan();
  const std::map<std::string, bool> expected = {{"exact", false},   {"short", true},   {"absent", true},
                                                {"folder", true},   {"linked", false}, {"outside", true},
                                                {"no-audio", false}};
  for (const auto& [id, missing] : expected) EXPECT_EQ(scan.recordings.at(id).filesMissing, missing) << id;

  // What the scan saw of the files it looked at is kept for later readers;
  // an audio name that is no plain file name is not looked at.
  for (const auto& [id, recording] : scan.recordings) {
    EXPECT_EQ(recording.manifestFile, FileStatus::at(recording.dir / ".manifest.json")) << id;
    const bool lookedAt = id != "outside" && id != "no-audio";
    EXPECT_EQ(recording.audioFile,
              lookedAt ? std::optional(FileStatus::at(recording.dir / "a.ogg")) : std::nullopt)
        << id;
  }
  // The scan looked and found nothing, which is kept as a status. No status at all means that it
  // did not look.
  EXPECT_FALSE(scan.recordings.at("absent").audioFile->exists);
}

TEST_F(ArchiveScanTest, AFolderThatCannotBeListedFailsTheScan) {
  test::TempDir other;
  // A root that exists but is a file fails the scan, where a missing one would give an empty
  // result.
  writeFile(other / "archive", "not a folder");
  try {
    Archive(other / "archive", "UTC").scan();
    FAIL() << "the scan did not fail";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error, ArchiveError::fileSystem("readdir", ENOTDIR));
  }
}

// The scan around a start reads every month from that of t - d to that of
// t + d, in the archive's time zone.
TEST(ArchiveScanAroundTest, ReadsEveryMonthOfTheRange) {
  test::TempDir root;
  const Archive archive(root.path(), "Europe/Berlin");
  for (const auto* month : {"2024/12", "2025/01", "2025/02", "2025/03", "2025/04", "2025/05", "2025/06"}) {
    // Turns 2024/12 into the id 2024-12, so the ids found name the months read. All manifests
    // share one start in March, so a choice made by their contents would show.
    const std::string id = std::string(month).replace(4, 1, "-");
    putRecording(root, std::string(month) + "/folder", recordingManifest(id, at("2025-03-03T09:05:00Z")));
  }
  // By name this folder lies between 2024/12 and 2025/01, and the range across the new year below
  // must leave it out.
  putRecording(root, "2024/13/folder", recordingManifest("2024-13", at("2025-03-03T09:05:00Z")));

  const auto lateOnMarch31 = at("2025-03-31T21:50:00Z"); // 23:50 in Berlin
  // From 23:30 on March 31 to 00:10 on April 1 in Berlin. In UTC both ends would fall in March.
  EXPECT_EQ(idsOf(archive.scan(lateOnMarch31, std::chrono::minutes(20))),
            (std::set<std::string>{"2025-03", "2025-04"}));
  // Sixty days each way reach from January 30 to May 30. The months between the ends are read too,
  // while December and June stay out.
  EXPECT_EQ(idsOf(archive.scan(lateOnMarch31, std::chrono::hours(24 * 60))),
            (std::set<std::string>{"2025-01", "2025-02", "2025-03", "2025-04", "2025-05"}));
  EXPECT_EQ(idsOf(archive.scan(at("2025-01-15T11:00:00Z"), std::chrono::minutes(20))),
            (std::set<std::string>{"2025-01"}));
  // 23:55 in Berlin, so the range runs from 23:35 on December 31 to 00:15 on January 1 and crosses
  // the year.
  EXPECT_EQ(idsOf(archive.scan(at("2024-12-31T22:55:00Z"), std::chrono::minutes(20))),
            (std::set<std::string>{"2024-12", "2025-01"}));
  EXPECT_EQ(idsOf(Archive(root / "missing", "UTC").scan(lateOnMarch31, std::chrono::hours(1))),
            std::set<std::string>{});
}

TEST(ArchiveErrorTest, WrapKeepsArchiveErrorsAndFindsPosixNumbers) {
  const auto archiveError = ArchiveError::missingManifest();
  // An ArchiveError comes back as it was, and the operation named by the caller is not used. A
  // FileSystemError likewise keeps its own operation, fchmod.
  EXPECT_EQ(ArchiveError::wrap(std::make_exception_ptr(archiveError), "trash"), archiveError);
  EXPECT_EQ(ArchiveError::wrap(std::make_exception_ptr(FileSystemError("fchmod", EPERM)), "write"),
            ArchiveError::fileSystem("fchmod", EPERM));
  // This error has a number but no operation, so the caller's "trash" is filled in. Wrapped in a
  // ContextError, it gives the same result, as the number is taken from the cause inside.
  const auto denied = std::make_exception_ptr(std::system_error(EACCES, std::generic_category()));
  EXPECT_EQ(ArchiveError::wrap(denied, "trash"), ArchiveError::fileSystem("trash", 13));
  EXPECT_EQ(ArchiveError::wrap(std::make_exception_ptr(ContextError("moving", denied)), "trash"),
            ArchiveError::fileSystem("trash", EACCES));
  // Without a number to be found, only the caller's operation is left; the text "no" does not
  // reach the description.
  const auto other = ArchiveError::wrap(std::make_exception_ptr(std::runtime_error("no")), "trash");
  EXPECT_EQ(other, ArchiveError::io("trash failed"));
  EXPECT_EQ(other.description(), "trash failed");
  EXPECT_EQ(ArchiveError::fileSystem("trash", EACCES).description(), "trash failed: Permission denied");
}

// A zone the calendar does not know must not stop every sync.
TEST(ArchiveTimeZoneTest, AnUnknownTimeZoneFallsBackToUtcWithALogLine) {
  // Set up first, as the line is logged while the archive is being built.
  test::LogCapture log;
  const Archive archive("/tmp", "Nowhere/Special");
  EXPECT_EQ(archive.timeZone(), "UTC");
  // Half past eleven at night tells the zones apart: in Berlin it would already be April 1, in
  // another month's folder.
  EXPECT_EQ(archive.folder("rec1", at("2025-03-31T23:30:00Z"), std::nullopt),
            std::filesystem::path("/tmp/2025/03/2025-03-31_2330"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "unknown time zone Nowhere/Special; folder names use UTC");
  EXPECT_EQ(log.lines()[0].level, LogLevel::error);
}

} // namespace
} // namespace velmora
