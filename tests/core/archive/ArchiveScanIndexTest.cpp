/*
 * Saves scans of made-up recordings to an index file and loads them back, then does the same with
 * files that were damaged on purpose. Folders from folderOf go through IndexFile, whose save and
 * load must be given the same root for anything to come back. The last eight bytes of the file are
 * a hash of all bytes before them, called the seal here. A test that wants the loader to look past
 * that check strips the seal, changes the rest and seals it again with writeSealed.
 */
#include "core/archive/ArchiveScanIndex.h"

#include "ArchiveTestSupport.h"
#include "core/foundation/FileContents.h"

#include <gtest/gtest.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace velmora {
namespace {

using test::at;

// Every field set, each to a value of its own, so that a field read into
// another's place shows.
Manifest everyFieldSet() {
  auto manifest = Manifest::forNewRecording("rec-0001", "Weekly call", at("2025-03-03T09:05:59.123456789Z"),
                                            3'600'000, at("2025-03-04T08:00:00Z"));
  manifest.serialNumber = "SN-1";
  manifest.audio = AudioEntry{"audio.ogg", 1234, "\"e1\"", std::string(64, 'a')};
  manifest.lastCheckedAt = at("2025-03-04T08:00:01Z");
  manifest.lastChangedAt = at("2025-03-04T08:00:02Z");
  manifest.removedFromCloudAt = at("2025-05-01T00:00:00Z");
  manifest.transcript = TranscriptEntry{"transcript.md",
                                        ".transcript.json",
                                        "scribe_v1",
                                        "en",
                                        std::string(64, 'b'),
                                        3600.25,
                                        2,
                                        5000,
                                        at("2025-03-04T09:00:00Z"),
                                        std::vector<std::string>{"s0.m4a", "s1.m4a"},
                                        std::string(64, 'c')};
  manifest.transcriptionError = TranscriptionErrorEntry{
      FailureClass::rejected,     "http_400",          400, 3, at("2025-03-04T09:00:03Z"),
      at("2025-03-05T09:00:00Z"), std::string(64, 'd')};
  manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude", std::string(64, 'e'),
                                  at("2025-03-04T10:00:00Z")};
  // The dash in the title is not ASCII, so text with more bytes than characters goes through the
  // index too.
  manifest.summary = SummaryEntry{"Weekly call — budget",
                                  "summary.md",
                                  "openai",
                                  "gpt",
                                  std::string(64, 'f'),
                                  at("2025-03-04T11:00:00Z"),
                                  "Weekly call",
                                  std::string(64, '1')};
  // No number stands where the transcription error above holds 400, so that kind of value passes
  // through the index both present and absent.
  manifest.processingError = ProcessingErrorEntry{
      RefineStep::summary,        FailureClass::transient,    "timeout",           std::nullopt, 7,
      at("2025-03-04T11:00:04Z"), at("2025-03-04T12:00:00Z"), std::string(64, '2')};
  manifest.title = TitleEntry{"My title", at("2025-03-06T00:00:00Z"), "My title"};
  manifest.origin = "import";
  manifest.video = VideoEntry{"screen.mkv", 99, 3'500'000};
  manifest.sourceSHA256 = std::string(64, '3');
  return manifest;
}

// A recording of a scan and the stamp of its manifest file.
struct Folder {
  FileStamp manifestStamp;
  LocalRecording recording;
};

// The stamp and the two file statuses are plain numbers; no file is looked at. The statuses differ
// from each other, so that the manifest's read back as the audio's would show.
Folder folderOf(Manifest manifest, const std::string& dir) {
  LocalRecording recording{dir, std::move(manifest)};
  // One recording of the round trip sets this back to false, so that both values are written and
  // read.
  recording.filesMissing = true;
  recording.manifestFile = FileStatus{true, true, 1774, 1'700'000'000, 5};
  recording.audioFile = FileStatus{true, false, 0, 1'700'000'001, 6};
  return {FileStamp{1, 2, 1774, 3, 4}, std::move(recording)};
}

// The order of the members matters: file is built from home and index from file, and members are
// initialized in the order they are declared. Nothing here makes the folder "support", so the
// first save has to.
struct IndexFile {
  test::TempDir home;
  std::filesystem::path file = home / "support" / "scan-index";
  // Nothing here creates this folder. It only has to be the same path at the save and at the load.
  std::filesystem::path root = "/home/user/Velmora";
  RacyClean started{42, timespec{1'700'000'100, 7}, 0xEF53};
  ArchiveScanIndex index{file};

  void save(const std::vector<Folder>& folders) const {
    std::vector<ArchiveScanIndex::Kept> kept;
    for (const auto& folder : folders) kept.push_back({folder.manifestStamp, folder.recording});
    index.save(root, started, kept);
  }
  // The first line of an index this version writes.
  std::string header() const {
    // Saved in a folder of its own, so that asking for the header leaves the index under test as
    // it is. The cut is one past the first line break, which therefore belongs to the header.
    test::TempDir other;
    const ArchiveScanIndex empty(other / "scan-index");
    empty.save(root, started, {});
    const auto bytes = readFileContents(other / "scan-index", 1 << 20);
    return bytes.substr(0, bytes.find('\n') + 1);
  }
  // Writes `bytes` sealed as an index is, as a mistaken writer would.
  void writeSealed(std::string bytes) const {
    // Taken before the append, as the seal covers everything but itself. It is written as it lies
    // in memory, in the byte order of the machine that also reads it.
    const std::uint64_t seal = XXH3_64bits(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&seal), sizeof seal);
    test::writeFile(file, bytes);
  }
};

TEST(ArchiveScanIndexTest, KeepsEveryFieldOfTheRecordingsAndTheMoment) {
  IndexFile index;
  // The counterpart to everyFieldSet: no optional entry is filled in here, and the length is zero.
  auto bare = Manifest::forNewRecording("rec-0002", "Bare", at("2025-03-03T10:00:00Z"), 0,
                                        at("2025-03-03T10:00:00Z"));
  // The line break in the second path shows that a path is not taken to end with its line,
  // although the header does.
  std::vector<Folder> folders = {folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a"),
                                 folderOf(bare, "/home/user/Velmora/2025/03/b\nwith a line")};
  // Absent, which must not come back as a status of a file that does not exist.
  folders[1].recording.audioFile.reset();
  folders[1].recording.manifestFile.reset();
  folders[1].recording.filesMissing = false;
  // A value longer than a piece of the file.
  auto longName = everyFieldSet();
  // An id of its own is needed: with an id twice in the file, the load would give nothing.
  longName.id = "rec-0003";
  longName.name = std::string(300 * 1024, 'n');
  folders.push_back(folderOf(longName, "/home/user/Velmora/2025/03/c"));
  // Enough for the file to be written in several pieces.
  for (int more = 0; more < 500; ++more) {
    // Ids run from rec-10 to rec-1499 and folders from 0 to 499, so neither repeats, and 503
    // recordings are saved in all.
    auto manifest = everyFieldSet();
    manifest.id = "rec-1" + std::to_string(more);
    folders.push_back(folderOf(manifest, "/home/user/Velmora/2025/04/" + std::to_string(more)));
  }
  index.save(folders);
  // Makes sure that the file is as large as the test needs, over 524,288 bytes. The long name
  // brings 307,200, and the nine hashes of 64 characters in each of the 500 manifests bring
  // another 288,000.
  ASSERT_GT(std::filesystem::file_size(index.file), 512u * 1024);

  const auto loaded = index.index.load(index.root);
  ASSERT_TRUE(loaded);
  // Compared part by part, as timespec has no equality of its own.
  EXPECT_EQ(loaded->started.device(), index.started.device());
  EXPECT_EQ(loaded->started.at().tv_sec, index.started.at().tv_sec);
  EXPECT_EQ(loaded->started.at().tv_nsec, index.started.at().tv_nsec);
  EXPECT_EQ(loaded->started.fileSystemType(), index.started.fileSystemType());
  ASSERT_EQ(loaded->scan.recordings.size(), folders.size());
  ASSERT_EQ(loaded->manifestStamps.size(), folders.size());
  EXPECT_TRUE(loaded->scan.broken.empty());
  for (const auto& folder : folders) {
    const auto& id = folder.recording.manifest.id;
    const auto& kept = loaded->scan.recordings.at(id);
    // A stamp refers to its recording by address. The search compares the pointer in each entry
    // with the recording inside loaded->scan, so a stamp that pointed to a copy would not be
    // found.
    const auto stamp =
        std::ranges::find(loaded->manifestStamps, &kept, [](const auto& entry) { return entry.first; });
    ASSERT_NE(stamp, loaded->manifestStamps.end());
    EXPECT_EQ(stamp->second, folder.manifestStamp);
    EXPECT_EQ(kept, folder.recording);
    // Equal paths may still be spelled differently, as a/b and a//b are. The native strings show
    // that the spelling was kept.
    EXPECT_EQ(kept.dir.native(), folder.recording.dir.native());
    EXPECT_EQ(kept.manifestFile, folder.recording.manifestFile);
    EXPECT_EQ(kept.audioFile, folder.recording.audioFile);
  }
  // Where the volume keeps modes (not FAT or exFAT, where every file shows all).
  const auto mode = std::filesystem::status(index.file).permissions() & std::filesystem::perms::all;
  if (mode != std::filesystem::perms::all) {
    EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// Whatever the file holds, a load gives a whole index of this archive or
// nothing, and never fails.
TEST(ArchiveScanIndexTest, AFileThatIsNotAnIndexOfThisArchiveHoldsNothing) {
  // A case leaves some state at index.file, and the load after it must give nothing. The name is
  // printed when it does not.
  struct Case {
    const char* name;
    std::function<void(const IndexFile&)> make;
  };
  // Gives a step that saves a good index of one recording, changes its bytes and writes them back
  // under the old seal. The change is captured by value because the step runs after this call has
  // returned.
  const auto savedThen = [](std::function<void(std::string&)> change) {
    return [change](const IndexFile& index) {
      index.save({folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a")});
      auto bytes = readFileContents(index.file, 1 << 20);
      change(bytes);
      test::writeFile(index.file, bytes);
    };
  };
  // Cases without "sealed" in their name have no file, another root, or bytes that no longer fit
  // their seal. The sealed ones pass that check and must be turned away for what they hold.
  const std::vector<Case> cases = {
      {"no file", [](const IndexFile&) {}},
      {"another archive's",
       [](const IndexFile& index) { ArchiveScanIndex(index.file).save("/elsewhere", index.started, {}); }},
      {"another format", savedThen([](std::string& bytes) { bytes.replace(0, 20, "velmora scan index 9"); })},
      {"a byte changed", savedThen([](std::string& bytes) { bytes[bytes.size() / 2] ^= 1; })},
      {"cut short", savedThen([](std::string& bytes) { bytes.resize(bytes.size() / 2); })},
      {"the seal alone cut off",
       savedThen([](std::string& bytes) { bytes.resize(bytes.size() - sizeof(std::uint64_t)); })},
      {"empty", [](const IndexFile& index) { test::writeFile(index.file, ""); }},
      {"of another version, sealed",
       [](const IndexFile& index) {
         index.save({folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a")});
         auto bytes = readFileContents(index.file, 1 << 20);
         // The old seal has to go first, or it would be hashed as part of the body. Then ".1" goes
         // in before the first line break, so that only the header line differs.
         bytes.resize(bytes.size() - sizeof(std::uint64_t));
         index.writeSealed(bytes.insert(bytes.find('\n'), ".1"));
       }},
      {"sealed, but nothing after the header",
       [](const IndexFile& index) { index.writeSealed(index.header()); }},
      {"sealed, but bytes that are no index",
       [](const IndexFile& index) { index.writeSealed(index.header() + std::string(200, '\xff')); }},
      {"sealed, with a recording twice",
       [](const IndexFile& index) {
         // The save takes an id twice without complaint; it is the load that refuses it.
         index.save({folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a"),
                     folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/b")});
       }},
      {"sealed, with a folder that holds two recordings",
       [](const IndexFile& index) {
         auto other = everyFieldSet();
         other.id = "rec-0003";
         index.save({folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a"),
                     folderOf(other, "/home/user/Velmora/2025/03/a")});
       }},
  };
  for (const auto& c : cases) {
    // A new home for each case, so that no file of an earlier case is found.
    IndexFile index;
    c.make(index);
    EXPECT_FALSE(index.index.load(index.root)) << c.name;
  }
}

// Sealed anew after any byte of it changed, as a writer that seals what it
// damaged would leave it: a load gives a whole index or nothing, and never fails.
TEST(ArchiveScanIndexTest, ASealedIndexWithAnyByteChangedLoadsWholeOrNotAtAll) {
  IndexFile index;
  index.save({folderOf(everyFieldSet(), "/home/user/Velmora/2025/03/a")});
  const auto saved = readFileContents(index.file, 1 << 20);
  const auto body = saved.substr(0, saved.size() - sizeof(std::uint64_t));
  const test::LogCapture quiet;
  // Each round starts from the saved body, so just one byte differs. The three masks flip the
  // lowest bit, the highest bit and all bits: 0x41 becomes 0x40, 0xc1 and 0xbe.
  for (std::size_t at = 0; at < body.size(); ++at)
    for (const auto flip : {0x01, 0x80, 0xff}) {
      auto changed = body;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      index.writeSealed(changed);
      if (const auto loaded = index.index.load(index.root)) {
        // A load may well succeed, for instance with one letter of a title changed. What must hold
        // then is that no recording is without its stamp.
        EXPECT_EQ(loaded->manifestStamps.size(), loaded->scan.recordings.size()) << at;
      }
    }
}

TEST(ArchiveScanIndexTest, AnIndexThatCannotBeWrittenIsLoggedAndHoldsNothing) {
  test::TempDir home;
  // With a plain file in the place of its folder, the index can be neither created nor opened.
  test::writeFile(home / "support", "a file where the folder should be");
  const ArchiveScanIndex index(home / "support" / "scan-index");
  test::LogCapture log;
  // Called outside any expectation: an exception from the save would fail the test, as a scan must
  // not fail for want of its index.
  index.save("/home/user/Velmora", RacyClean(1, timespec{1, 0}, 0), {});
  EXPECT_EQ(log.starting("cannot keep the scan index").size(), 1u);
  EXPECT_FALSE(index.load("/home/user/Velmora"));
}

} // namespace
} // namespace velmora
