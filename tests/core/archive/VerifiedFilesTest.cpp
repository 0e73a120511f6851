#include "core/archive/VerifiedFiles.h"
#include "core/foundation/Digest.h"

#include "support/QuietChange.h"
#include "support/TempDir.h"
#include "support/WholeSecondFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <set>
#include <thread>
#include <tuple>

namespace velmora {
namespace {

using test::QuietChange;
using test::readFile;
using test::writeFile;

class VerifiedFilesTest : public ::testing::Test {
protected:
  // A file checked once and recorded.
  std::filesystem::path verifiedFile(const std::string& name, const std::string& bytes) {
    const auto file = home / name;
    writeFile(file, bytes);
    test::letChangesSettle();
    auto verified = VerifiedFiles::load(record);
    EXPECT_EQ(verified.sha256(file), Digest::sha256Hex(bytes));
    verified.save();
    return file;
  }

  // The record's lines between the header and the seal.
  std::set<std::string> recordLines() const {
    const auto text = readFile(record);
    std::set<std::string> lines;
    std::size_t start = text.find('\n') + 1;
    for (auto end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
      lines.insert(text.substr(start, end - start));
      start = end + 1;
    }
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("end "); });
    return lines;
  }

  // A record of these lines, sealed as the record seals itself.
  static std::string sealed(const std::string& lines) {
    const auto body = "velmora verified files 2\n" + lines;
    return body + "end " + Digest::sha256Hex(body) + "\n";
  }

  test::TempDir home;
  std::filesystem::path record = home / "support" / "verified-files";
};

// Bytes changed while the file kept its size and times are found after
// the file was recorded as verified, whichever way they were changed.
TEST_F(VerifiedFilesTest, AFileChangedUnderItsOldSizeAndTimesIsReadAgain) {
  if (!test::quietChangesShow(home.path())) GTEST_SKIP() << test::quietChangesUnseen;
  const std::string original = "OggS original audio";
  const std::string damaged = "OggS damaged! audio";
  for (const auto how : {QuietChange::inPlace, QuietChange::replaced}) {
    SCOPED_TRACE(how == QuietChange::inPlace ? "in place" : "replaced");
    const auto file = verifiedFile("audio.ogg", original);
    test::changeQuietly(file, damaged, how);
    auto verified = VerifiedFiles::load(record);
    EXPECT_EQ(verified.sha256(file), Digest::sha256Hex(damaged));
    EXPECT_TRUE(verified.differs(file, Digest::sha256Hex(original)));
    EXPECT_FALSE(verified.differs(file, Digest::sha256Hex(damaged)));
  }
}

// A file whose identity is unchanged is answered from the record without
// being read: the record's hash is what comes back.
TEST_F(VerifiedFilesTest, AnUnchangedFileIsNotReadAgain) {
  const auto file = verifiedFile("audio.ogg", "OggS audio");
  const auto lines = recordLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto line = *lines.begin();
  EXPECT_EQ(line.substr(0, 64), Digest::sha256Hex("OggS audio"));
  EXPECT_TRUE(line.ends_with(" " + file.string()));

  const std::string marker(64, 'a');
  writeFile(record, sealed(marker + line.substr(64) + "\n"));
  EXPECT_EQ(VerifiedFiles::load(record).sha256(file), marker);
}

// A file written a moment ago may change again within the same tick of the
// file system's clock: it is answered but not recorded.
TEST_F(VerifiedFilesTest, AFileJustWrittenIsNotRecorded) {
  const auto file = home / "audio.ogg";
  writeFile(file, "OggS audio");
  auto verified = VerifiedFiles::load(record);
  EXPECT_EQ(verified.sha256(file), Digest::sha256Hex("OggS audio"));
  verified.save();
  EXPECT_FALSE(std::filesystem::exists(record));
}

// The record only saves work: one that cannot be understood, in whole or in
// part, leads to the files being read again.
TEST_F(VerifiedFilesTest, AnUnreadableRecordMeansReadingAgain) {
  const auto file = verifiedFile("audio.ogg", "OggS audio");
  const auto line = *recordLines().begin();
  const std::string wrong(64, 'b');
  for (const auto& text :
       {std::string("not a record\n") + wrong + line.substr(64) + "\n",
        // The first format, whose entries may stand for files changed a moment
        // before they were read.
        "velmora verified files 1\n" + wrong + line.substr(64) + "\n",
        sealed(wrong + " 1 2 x" + line.substr(64) + "\n"),
        sealed(line + "\n" + wrong.substr(1) + line.substr(64) + "\n"), std::string("\x01\x02\x03")}) {
    writeFile(record, text);
    EXPECT_EQ(VerifiedFiles::load(record).sha256(file), Digest::sha256Hex("OggS audio"));
  }
}

// A record damaged in any byte, or cut short, is dropped whole: the files
// are read again, never answered from what it holds.
TEST_F(VerifiedFilesTest, ADamagedRecordIsNeverTrusted) {
  const auto file = verifiedFile("audio.ogg", "OggS audio");
  const auto saved = readFile(record);
  const auto hash = saved.find(Digest::sha256Hex("OggS audio"));
  ASSERT_NE(hash, std::string::npos);
  auto flipped = saved;
  flipped[hash] = flipped[hash] == '0' ? '1' : '0';
  const auto cutShort = saved.substr(0, saved.rfind("end "));
  for (const auto& text : {flipped, cutShort, saved.substr(0, saved.size() - 2)}) {
    writeFile(record, text);
    auto verified = VerifiedFiles::load(record);
    EXPECT_EQ(verified.sha256(file), Digest::sha256Hex("OggS audio"));
    EXPECT_FALSE(verified.differs(file, Digest::sha256Hex("OggS audio")));
  }
}

// A record that is no regular file is refused at once, as every stored file
// is: a FIFO would block the sync for ever, a link to an endless device
// would be read until memory runs out.
TEST_F(VerifiedFilesTest, ARecordThatIsNoRegularFileIsNotRead) {
  const auto file = home / "audio.ogg";
  writeFile(file, "OggS audio");
  std::filesystem::create_directories(record.parent_path());
  if (::mkfifo(record.c_str(), 0600) != 0) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto hashed = [&] { return VerifiedFiles::load(record).sha256(file); };
  auto fromFifo = std::async(std::launch::async, hashed);
  if (fromFifo.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a FIFO as the record blocks";
    // An end of file for the blocked reader, so that the test can end.
    ::close(::open(record.c_str(), O_WRONLY));
  }
  EXPECT_EQ(fromFifo.get(), Digest::sha256Hex("OggS audio"));

  std::filesystem::remove(record);
  std::filesystem::create_symlink("/dev/zero", record);
  auto fromZero = std::async(std::launch::async, hashed);
  ASSERT_EQ(fromZero.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "an endless device is read as the record";
  EXPECT_EQ(fromZero.get(), Digest::sha256Hex("OggS audio"));
}

// Where the file system keeps whole seconds, a file rewritten within the
// second it was checked in keeps every stamp it had: checked then, it was not
// recorded, and its new bytes are read.
TEST(VerifiedFilesOnWholeSecondsTest, AFileRewrittenWithinTheSecondOfItsCheckIsReadAgain) {
  test::WholeSecondFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const auto file = volume / "audio.ogg";
  const auto record = volume / "verified-files";
  const auto stampsOf = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return std::tuple(info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                      info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
  };
  for (int attempt = 1;; ++attempt) {
    test::waitForNextSecond();
    writeFile(file, "OggS original");
    // Longer than the step of a volume of fine stamps, within the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto verified = VerifiedFiles::load(record);
    EXPECT_EQ(verified.sha256(file), Digest::sha256Hex("OggS original"));
    verified.save();
    const auto checked = stampsOf();
    writeFile(file, "OggS damaged!");
    if (stampsOf() == checked) break;
    // A slow machine let the second pass; the rewrite showed.
    ASSERT_LT(attempt, 5) << "the rewrite never fell within the second of the check";
  }
  auto verified = VerifiedFiles::load(record);
  EXPECT_EQ(verified.sha256(file), Digest::sha256Hex("OggS damaged!"));
  EXPECT_TRUE(verified.differs(file, Digest::sha256Hex("OggS original")));
}

TEST_F(VerifiedFilesTest, MissingAndUnreadableFiles) {
  VerifiedFiles verified;
  const auto hash = Digest::sha256Hex("x");
  EXPECT_FALSE(verified.differs(home / "gone.ogg", hash));
  EXPECT_FALSE(verified.differs(home / "gone" / "audio.ogg", hash));
  std::filesystem::create_directories(home / "folder.ogg");
  EXPECT_TRUE(verified.differs(home / "folder.ogg", hash));
  EXPECT_EQ(verified.sha256(home / "folder.ogg"), std::nullopt);
}

// Two passes that learnt different files both keep what they learnt; files
// changed or gone since leave the record, as do temporary files of a write
// a kill cut short (not one being written now).
TEST_F(VerifiedFilesTest, SavingMergesAndDropsWhatNoLongerHolds) {
  auto other = VerifiedFiles::load(record);
  const auto kept = verifiedFile("kept.ogg", "kept");
  const auto gone = verifiedFile("gone.ogg", "gone");
  const auto changed = verifiedFile("changed.ogg", "changed");
  const auto leftover = home / "support" / ".verified-files.tmp-1a2b3c4d";
  writeFile(leftover, "partial");
  // Both times: FUSE's exFAT ignores a modification time set alone.
  const timespec fiveMinutesAgo{::time(nullptr) - 300, 0};
  const timespec times[2] = {fiveMinutesAgo, fiveMinutesAgo};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
  const auto beingWritten = home / "support" / ".verified-files.tmp-5e6f7a8b";
  writeFile(beingWritten, "another pass writing now");

  writeFile(home / "other.ogg", "other");
  test::letChangesSettle();
  other.sha256(home / "other.ogg");
  std::filesystem::remove(gone);
  if (test::quietChangesShow(home.path()))
    test::changeQuietly(changed, "CHANGED", QuietChange::replaced);
  else
    writeFile(changed, "changed again");
  other.save();

  std::set<std::string> ends;
  for (const auto& line : recordLines())
    for (const auto& file : {kept, gone, changed, home / "other.ogg"})
      if (line.ends_with(" " + file.string())) ends.insert(file.filename().string());
  EXPECT_EQ(ends, (std::set<std::string>{"kept.ogg", "other.ogg"}));
  EXPECT_EQ(recordLines().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(beingWritten));
}

// Copies that hash files side by side on threads of their own are saved as
// one record of all they learnt.
TEST_F(VerifiedFilesTest, WhatCopiesLearntIsSavedAsOne) {
  writeFile(home / "one.ogg", "one");
  writeFile(home / "two.ogg", "two");
  test::letChangesSettle();
  auto verified = VerifiedFiles::load(record);
  auto first = verified;
  auto second = verified;
  EXPECT_EQ(first.sha256(home / "one.ogg"), Digest::sha256Hex("one"));
  EXPECT_EQ(second.sha256(home / "two.ogg"), Digest::sha256Hex("two"));
  verified.learnFrom(first);
  verified.learnFrom(second);
  verified.save();

  std::set<std::string> ends;
  for (const auto& line : recordLines())
    for (const auto& name : {"one.ogg", "two.ogg"})
      if (line.ends_with(" " + (home / name).string())) ends.insert(name);
  EXPECT_EQ(ends, (std::set<std::string>{"one.ogg", "two.ogg"}));
}

} // namespace
} // namespace velmora
