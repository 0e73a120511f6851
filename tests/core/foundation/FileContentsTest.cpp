#include "core/foundation/FileContents.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileSystemError.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

FileSystemError readFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (const FileSystemError& error) {
    return error;
  }
  throw std::logic_error("the read did not fail");
}

TEST(FileContentsTest, ReadsARegularFileWhole) {
  TempDir dir;
  const std::string bytes(200 * 1024, 'x'); // more than one read
  writeFile(dir / "state.json", bytes);
  const auto read = readFileContents(dir / "state.json", bytes.size());
  EXPECT_EQ(read, bytes);
  // With room beyond the bytes, where a parser may read past them.
  EXPECT_GE(read.capacity() - read.size(), FileContents::spareRoom);
  EXPECT_EQ(readFileContentsIfPresent(dir / "state.json", bytes.size()), bytes);
}

// The read trusts the size the file's status gives only to stop early: a
// file longer than its status says (as files of /proc are, at size 0) is
// still read to its end, and the cap still holds for it.
TEST(FileContentsTest, ReadsToTheEndWhateverTheStatusSaysOfTheSize) {
  TempDir dir;
  writeFile(dir / "empty.json", "");
  writeFile(dir / "exact.json", std::string(100, 'x'));
  writeFile(dir / "block.json", std::string(64 * 1024, 'x'));
  const std::filesystem::path proc = "/proc/self/status";
  ASSERT_EQ(std::filesystem::file_size(proc), 0u);

  EXPECT_EQ(readFileContents(dir / "empty.json", 100), "");
  EXPECT_EQ(readFileContents(dir / "exact.json", 100), std::string(100, 'x'));
  EXPECT_EQ(readFileContents(dir / "block.json", 64 * 1024), std::string(64 * 1024, 'x'));
  const auto status = readFileContents(proc, FileContents::smallFileLimit);
  EXPECT_NE(status.find("\nVmRSS:"), std::string::npos);
  EXPECT_EQ(status.back(), '\n');
  EXPECT_EQ(readFailure([&] { readFileContents(proc, 10); }), FileSystemError("read", EFBIG));
}

// A file read in pieces gives its bytes in order, and a file that grows
// past the cap as it is read fails there, whatever its status said.
TEST(FileContentsTest, AReaderGivesTheFileInPiecesUnderTheCap) {
  TempDir dir;
  std::string bytes;
  for (int index = 0; index < 50'000; ++index) bytes += static_cast<char>('a' + index % 26);
  writeFile(dir / "index", bytes);
  FileContentsReader reader(AT_FDCWD, (dir / "index").c_str(), bytes.size());
  EXPECT_EQ(reader.expectedSize(), bytes.size());
  std::string read;
  char piece[7000];
  while (const auto count = reader.read(piece, sizeof piece)) read.append(piece, count);
  EXPECT_EQ(read, bytes);

  FileContentsReader proc(AT_FDCWD, "/proc/self/status", 10);
  EXPECT_EQ(readFailure([&] {
              while (proc.read(piece, sizeof piece) > 0) {
              }
            }),
            FileSystemError("read", EFBIG));
}

// A pass reads many files into one buffer: each read leaves exactly that
// file's bytes in it, whatever an earlier, longer file left there.
TEST(FileContentsTest, AReusedBufferHoldsOnlyTheLastFileRead) {
  TempDir dir;
  writeFile(dir / "long.json", std::string(5000, 'l'));
  writeFile(dir / "short.json", "short");
  writeFile(dir / "empty.json", "");
  std::string buffer;
  struct stat status {};
  for (const auto& [name, expected] :
       {std::pair{"long.json", std::string(5000, 'l')}, std::pair{"short.json", std::string("short")},
        std::pair{"empty.json", std::string()}, std::pair{"short.json", std::string("short")}}) {
    readFileContentsAt(AT_FDCWD, (dir / name).c_str(), FileContents::smallFileLimit, status, buffer);
    EXPECT_EQ(buffer, expected) << name;
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), expected.size()) << name;
  }
}

TEST(FileContentsTest, FollowsALinkToARegularFile) {
  TempDir dir;
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  writeFile(dir / "real.json", "{}");
  std::filesystem::create_symlink(dir / "real.json", dir / "settings.json");
  EXPECT_EQ(readFileContents(dir / "settings.json", 100), "{}");
}

// Each of these once hung a reader or filled the memory.
TEST(FileContentsTest, RefusesWhatIsNoRegularFileOrTooLongAtOnce) {
  TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  writeFile(dir / "long.json", std::string(101, ' '));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_directory(dir / "folder");
  const auto sparse = dir / "sparse";
  writeFile(sparse, "");
  std::filesystem::resize_file(sparse, std::uintmax_t(10) << 30);

  struct Case {
    const char* name;
    std::filesystem::path path;
    FileSystemError expected;
  };
  const Case cases[] = {
      {"missing", dir / "missing.json", FileSystemError("open", ENOENT)},
      {"a FIFO no writer opens", dir / "fifo", FileSystemError("open", EINVAL)},
      {"a link to /dev/zero", dir / "zero", FileSystemError("open", EINVAL)},
      {"a folder", dir / "folder", FileSystemError("read", EISDIR)},
      {"one byte over the cap", dir / "long.json", FileSystemError("read", EFBIG)},
      {"a 10 GB sparse file", sparse, FileSystemError("read", EFBIG)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readFailure([&] { readFileContents(c.path, 100); }), c.expected);
    EXPECT_EQ(readFailure([&] { FileContentsReader(AT_FDCWD, c.path.c_str(), 100); }), c.expected);
    // Only a missing file is no failure there.
    if (c.expected == FileSystemError("open", ENOENT)) {
      EXPECT_EQ(readFileContentsIfPresent(c.path, 100), std::nullopt);
      EXPECT_FALSE(FileContentsReader::ifPresent(c.path, 100));
    } else {
      EXPECT_EQ(readFailure([&] { readFileContentsIfPresent(c.path, 100); }), c.expected);
      EXPECT_EQ(readFailure([&] { FileContentsReader::ifPresent(c.path, 100); }), c.expected);
    }
  }
}

TEST(FileContentsTest, APieceReadAtAnOffsetKeepsTheCapAndTheReadersPlace) {
  TempDir dir;
  const auto file = dir / "audio.ogg";
  writeFile(file, "01234567");
  FileContentsReader reader(AT_FDCWD, file.c_str(), 8);
  char bytes[4];
  ASSERT_EQ(reader.readAt(bytes, 4, 3), 4u);
  EXPECT_EQ(std::string_view(bytes, 4), "3456");
  EXPECT_EQ(reader.readAt(bytes, 4, 8), 0u);
  // Grown past the cap while it is read.
  std::ofstream(file, std::ios::app) << "89";
  EXPECT_EQ(readFailure([&] { reader.readAt(bytes, 4, 6); }), FileSystemError("read", EFBIG));
  ASSERT_EQ(reader.read(bytes, 4), 4u);
  EXPECT_EQ(std::string_view(bytes, 4), "0123");
}

TEST(FileContentsTest, WriteIfChangedReplacesWhatItCannotCompare) {
  TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto target = dir / "settings.json";
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  EXPECT_TRUE(Atomic::writeIfChanged("{}\n", target));
  EXPECT_EQ(readFile(target), "{}\n");

  writeFile(target, "{}\n and more");
  EXPECT_TRUE(Atomic::writeIfChanged("{}\n", target));
  EXPECT_EQ(readFile(target), "{}\n");
  EXPECT_FALSE(Atomic::writeIfChanged("{}\n", target));
}

} // namespace
} // namespace velmora
