#include "core/bucket/BucketLocalFiles.h"
#include "core/archive/RacyClean.h"
#include "core/foundation/Digest.h"

#include "BucketTestSupport.h"
#include "support/ExFatFileSystem.h"
#include "support/QuietChange.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using test::at;
using test::withTranscript;
using test::writeFile;

std::int64_t modifiedMsOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

FileIdentity identityOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return FileIdentity::of(info);
}

class BucketLocalFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    manifest = withTranscript(test::audioManifest("rec-1", at("2025-01-02T03:04:05Z")));
    recording = {dir / "2025" / "01" / "2025-01-02_0304", manifest, false};
    writeFile(recording.dir / ".manifest.json", manifest.encoded());
  }
  LocalFile measured(const std::string& name, std::string_view bytes) const {
    auto path = recording.dir / name;
    return {static_cast<std::int64_t>(bytes.size()), modifiedMsOf(path), Digest::sha256Hex(bytes), false,
            identityOf(path)};
  }

  test::TempDir dir;
  Manifest manifest;
  LocalRecording recording;
};

TEST_F(BucketLocalFilesTest, MeasuresTheFilesTheManifestLists) {
  writeFile(recording.dir / "audio.ogg", "abc");
  writeFile(recording.dir / "transcript.md", "");
  writeFile(recording.dir / "other.md", "not listed, not known");
  auto files = BucketLocalFiles::measure(recording, {}, {});
  EXPECT_EQ(files.measured, (std::map<std::string, LocalFile>{
                                {"audio.ogg", measured("audio.ogg", "abc")},
                                {"transcript.md", measured("transcript.md", "")},
                                {".manifest.json", measured(".manifest.json", manifest.encoded())},
                            }));
  EXPECT_TRUE(files.unknown.empty());
}

// Only a record of the very file (device, inode, change time) with its size
// and time stands for its hash; one an earlier version wrote, without them,
// is checked by hashing the file.
TEST_F(BucketLocalFilesTest, TakesTheRecordedHashWhileTheFileIsTheOneRecorded) {
  writeFile(recording.dir / "audio.ogg", "abc");
  const auto time = modifiedMsOf(recording.dir / "audio.ogg");
  const auto identity = identityOf(recording.dir / "audio.ogg");
  BucketState::FileRecords records{{"audio.ogg", {"e", "recorded", 3, time, true, identity}}};
  EXPECT_EQ(BucketLocalFiles::measure(recording, records, {}).measured.at("audio.ogg").sha256, "recorded");

  const auto computed = Digest::sha256Hex("abc");
  const std::pair<const char*, std::function<void(BucketState::FileRecord&)>> changes[] = {
      {"another modification time", [&](auto& record) { record.modifiedMs = time - 1; }},
      {"another inode", [&](auto& record) { record.identity->inode += 1; }},
      {"another device", [&](auto& record) { record.identity->device += 1; }},
      {"another change time", [&](auto& record) { record.identity->changedNs -= 1; }},
      {"written by an earlier version", [&](auto& record) { record.identity.reset(); }},
  };
  for (const auto& [what, change] : changes) {
    // Where files are numbered afresh at each mount, size and time are all that tell.
    if (what != std::string("another modification time") &&
        what != std::string("written by an earlier version") && !test::quietChangesShow(dir.path()))
      continue;
    auto changed = records;
    change(changed["audio.ogg"]);
    EXPECT_EQ(BucketLocalFiles::measure(recording, changed, {}).measured.at("audio.ogg").sha256, computed)
        << what;
  }
}

// A file the manifest binds by hash is measured through the record of
// verified files: changed under the size and time its storage record holds,
// it shows its own hash, as a file bound by nothing does by its change time.
TEST_F(BucketLocalFilesTest, FilesBoundByHashAreMeasuredThroughTheRecordOfVerifiedFiles) {
  recording.manifest.transcript->transcriptSHA256 = std::string(64, 'c');
  for (const auto* name : {"audio.ogg", ".transcript.json", "transcript.md"})
    writeFile(recording.dir / name, "abc");
  test::letChangesSettle();
  BucketState::FileRecords records;
  for (const auto* name : {"audio.ogg", ".transcript.json", "transcript.md"})
    records[name] = {"e",  Digest::sha256Hex("abc"),        3, modifiedMsOf(recording.dir / name),
                     true, identityOf(recording.dir / name)};
  auto verified = VerifiedFiles::load(dir / "verified-files");
  EXPECT_EQ(BucketLocalFiles::measure(recording, records, {}, &verified).measured.at("audio.ogg").sha256,
            Digest::sha256Hex("abc"));
  verified.save();

  if (!test::quietChangesShow(dir.path())) GTEST_SKIP() << test::quietChangesUnseen;
  for (const auto* name : {"audio.ogg", ".transcript.json", "transcript.md"})
    test::changeQuietly(recording.dir / name, "xyz", test::QuietChange::inPlace);
  auto again = VerifiedFiles::load(dir / "verified-files");
  const auto files = BucketLocalFiles::measure(recording, records, {}, &again).measured;
  EXPECT_EQ(files.at("audio.ogg").sha256, Digest::sha256Hex("xyz"));
  EXPECT_EQ(files.at(".transcript.json").sha256, Digest::sha256Hex("xyz"));
  EXPECT_EQ(files.at("transcript.md").sha256, Digest::sha256Hex("xyz"));
}

// Unplugged and plugged in again, an exFAT volume numbers its files afresh:
// the records still vouch by size and modification time, so that no file is
// read again, and one whose size or time changed is.
TEST(BucketLocalFilesOnExFatTest, ARemountReadsAgainOnlyWhatChanged) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const test::TempDir home;
  auto manifest = withTranscript(test::audioManifest("rec-1", at("2025-01-02T03:04:05Z")));
  manifest.transcript->transcriptSHA256 = std::string(64, 'c');
  const LocalRecording recording{volume / "2025/01/2025-01-02_0304", manifest, false};
  const std::vector<std::string> names{"audio.ogg", ".transcript.json", "transcript.md", ".manifest.json"};
  for (const auto& name : names) writeFile(recording.dir / name, "abc");
  test::letChangesSettle(volume.root());
  const auto record = home / "verified-files";
  auto verified = VerifiedFiles::load(record);
  const auto first = BucketLocalFiles::measure(recording, {}, {}, &verified, RacyClean::now(recording.dir));
  verified.save();
  // What a sync records: a mark in place of each hash shows whether the
  // file was read again.
  BucketState::FileRecords records;
  for (const auto& [name, file] : first.measured) {
    ASSERT_TRUE(file.settled) << name;
    records[name] = {"e", "recorded", file.size, file.modifiedMs, true, file.identity};
  }
  struct stat kept {};
  ASSERT_EQ(::stat(record.c_str(), &kept), 0);

  ASSERT_TRUE(volume.remount());
  // Met in another order, the files take other numbers.
  for (auto name = names.rbegin(); name != names.rend(); ++name) identityOf(recording.dir / *name);
  ASSERT_NE(identityOf(recording.dir / "audio.ogg"), first.measured.at("audio.ogg").identity);
  auto afterRemount = VerifiedFiles::load(record);
  const auto again = BucketLocalFiles::measure(recording, records, {}, &afterRemount);
  afterRemount.save();
  // Bound by hash, from the record of verified files, which learnt nothing new.
  EXPECT_EQ(again.measured.at("audio.ogg").sha256, Digest::sha256Hex("abc"));
  EXPECT_EQ(again.measured.at(".transcript.json").sha256, Digest::sha256Hex("abc"));
  struct stat now {};
  ASSERT_EQ(::stat(record.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, kept.st_ino) << "a file bound by hash was read again";
  // Bound by nothing, from the storage's records.
  EXPECT_EQ(again.measured.at("transcript.md").sha256, "recorded");
  EXPECT_EQ(again.measured.at(".manifest.json").sha256, "recorded");

  writeFile(recording.dir / "audio.ogg", "abcd");
  const timespec later[2] = {{::time(nullptr) + 10, 0}, {::time(nullptr) + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (recording.dir / "transcript.md").c_str(), later, 0), 0);
  auto changed = VerifiedFiles::load(record);
  const auto last = BucketLocalFiles::measure(recording, records, {}, &changed);
  EXPECT_EQ(last.measured.at("audio.ogg").sha256, Digest::sha256Hex("abcd"));
  EXPECT_EQ(last.measured.at("transcript.md").sha256, Digest::sha256Hex("abc"));
  EXPECT_EQ(last.measured.at(".manifest.json").sha256, "recorded");
}

// A file system of 64-bit seconds (tmpfs) holds a time whose milliseconds
// pass 64 bits: the file is measured with the time held at the end.
TEST_F(BucketLocalFilesTest, AFileDatedBeyondSixtyFourBitsOfMillisecondsIsMeasured) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  test::TempDir memory("/dev/shm");
  recording.dir = memory / "2025-01-02_0304";
  writeFile(recording.dir / ".manifest.json", manifest.encoded());
  writeFile(recording.dir / "audio.ogg", "abc");
  const timespec times[2] = {{0, UTIME_OMIT}, {9'300'000'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (recording.dir / "audio.ogg").c_str(), times, 0), 0);
  struct stat info {};
  ASSERT_EQ(::stat((recording.dir / "audio.ogg").c_str(), &info), 0);
  if (info.st_mtim.tv_sec != 9'300'000'000'000'000) GTEST_SKIP() << "the file system clamps the time";
  const auto audio = BucketLocalFiles::measure(recording, {}, {}).measured.at("audio.ogg");
  EXPECT_EQ(audio.modifiedMs, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(audio.sha256, Digest::sha256Hex("abc"));
}

// Something that is there but cannot be compared is unknown, and what is not
// there at all is simply absent.
TEST_F(BucketLocalFilesTest, FilesThatAreThereButCannotBeComparedAreUnknown) {
  writeFile(recording.dir / "audio.ogg", "abc");
  std::filesystem::create_directory(recording.dir / "transcript.md");
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  std::filesystem::create_symlink("loop", recording.dir / "loop");
  std::filesystem::create_symlink("loop", recording.dir / ".transcript.json");
  std::filesystem::create_symlink("nowhere", recording.dir / ".transcript.edits.json");
  writeFile(recording.dir / "notes.md", "unlisted");
  writeFile(recording.dir / "extra.md", "unlisted");
  writeFile(recording.dir / "x.part", "unsafe name");

  BucketState::FileRecords records{{"notes.md", {"e", "s", 1, 1}}, {"gone.md", {"e", "s", 1, 1}}};
  std::map<std::string, RemoteFile> listed{
      {"extra.md", {"e", 8}}, {"x.part", {"e", 1}}, {"elsewhere.md", {"e", 1}}};
  auto files = BucketLocalFiles::measure(recording, records, listed);
  EXPECT_EQ(files.unknown,
            (std::set<std::string>{"transcript.md", ".transcript.json", "notes.md", "extra.md"}));
  EXPECT_EQ(files.measured.size(), 2u);
  EXPECT_TRUE(files.measured.contains("audio.ogg"));
  EXPECT_TRUE(files.measured.contains(".manifest.json"));
}

} // namespace
} // namespace velmora
