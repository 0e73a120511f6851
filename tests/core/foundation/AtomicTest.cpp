/*
 * Checks that a file is replaced as a whole or not at all, and that each failure is reported with
 * the failing call and its errno. The write goes to a temporary file beside the target, which is
 * flushed and renamed over it before the folder is flushed. The fixture swaps the table of system
 * calls for versions that count and then forward to the real ones, and single tests replace one
 * entry to make that step fail. What the fakes see is kept in one global that is reset before each
 * test.
 */
#include "core/foundation/Atomic.h"
#include "core/foundation/AtomicSystemCalls.h"
#include "core/foundation/FileSystemError.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Directory order is unspecified, so the names are sorted before comparing. Hidden entries are
// included, which is how a forgotten temporary file would show up.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
  return info.st_mode & 07777;
}

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_ino;
}

// The FileSystemError the body throws, or none when it succeeds.
template <typename Body> std::optional<FileSystemError> fileSystemFailure(Body&& body) {
  try {
    body();
  } catch (const FileSystemError& error) {
    return error;
  }
  return std::nullopt;
}

// The umask belongs to the whole process, so it is put back on leaving the scope, even when a test
// returns early.
class ScopedUmask {
public:
  // umask() sets the new mask and returns the old one, so one call does both.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

private:
  mode_t previous_;
};

// What the fake system calls saw; the fakes are plain functions, so it is global.
struct Observed {
  int opens = 0;
  int closes = 0;
  int writes = 0;
  int flushes = 0;
  int failingFlush = 0; // the 1-based flush call that fails, 0 for none
  int failure = 0;      // errno of the failing call
  std::vector<std::string> openedPaths;
  std::vector<int> openFlags;
};
Observed observed;

// Each test gets its own folder and a table whose fakes still do the real work, so results on disk
// can be checked beside the counts.
class AtomicTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears the failure settings as well as the counts; otherwise a flush set to fail in one test
    // would fail in the next.
    observed = {};
    calls().openFile = [](const char* path, int flags, mode_t mode) {
      // Counted before the result is known, so a failing open counts too. Tests that compare opens
      // with closes therefore do so before any forwarded open that fails.
      ++observed.opens;
      observed.openedPaths.push_back(path);
      observed.openFlags.push_back(flags);
      return Atomic::realSystemCalls().openFile(path, flags, mode);
    };
    calls().closeFile = [](int descriptor) {
      ++observed.closes;
      return Atomic::realSystemCalls().closeFile(descriptor);
    };
    calls().writeBytes = [](int descriptor, const void* bytes, std::size_t count) {
      ++observed.writes;
      return Atomic::realSystemCalls().writeBytes(descriptor, bytes, count);
    };
    calls().flush = [](int descriptor) {
      // The count is raised first, so the first flush is number 1 and a failingFlush of 0 never
      // matches.
      if (++observed.flushes == observed.failingFlush) {
        errno = observed.failure;
        return -1;
      }
      return Atomic::realSystemCalls().flush(descriptor);
    };
  }
  // The table is shared by the whole process, so tests outside this fixture would otherwise run on
  // the fakes.
  void TearDown() override { calls() = Atomic::realSystemCalls(); }

  static Atomic::SystemCalls& calls() { return Atomic::systemCalls(); }

  TempDir dir;
};

TEST_F(AtomicTest, WritesIntoMissingFoldersAndLeavesOnlyTheTarget) {
  auto target = dir / "a/b/c/settings.json";
  Atomic::write("{}\n", target);
  EXPECT_EQ(readFile(target), "{}\n");
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"settings.json"});
  // The file and then its folder are flushed, and the descriptor is closed again.
  EXPECT_EQ(observed.flushes, 2);
  EXPECT_EQ(observed.opens, observed.closes);
}

TEST_F(AtomicTest, ReplacesTheOldContents) {
  auto target = dir / "state.json";
  // Longer than the new contents, so leftover old bytes at the end would be noticed.
  writeFile(target, "old contents that are longer");
  Atomic::write("new", target);
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicTest, EmptyBytesGiveAnEmptyFileWithoutAWriteCall) {
  auto target = dir / "empty";
  writeFile(target, "something");
  Atomic::write("", target);
  EXPECT_EQ(readFile(target), "");
  // With nothing to write no write is made, yet the old contents must still be replaced.
  EXPECT_EQ(observed.writes, 0);
}

TEST_F(AtomicTest, CreatesTheTemporaryFileExclusivelyBesideTheTarget) {
  auto target = dir / "a.json";
  Atomic::write("x", target);
  // Stops the test here if nothing was opened, since front() on an empty vector is undefined.
  ASSERT_FALSE(observed.openedPaths.empty());
  fs::path temporary = observed.openedPaths.front();
  EXPECT_EQ(temporary.parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(temporary.filename().string(), std::regex(R"(\.a\.json\.tmp-[0-9a-f]{8})")));
  const int flags = observed.openFlags.front();
  // Only the listed flags are checked, so others may be added. O_EXCL makes the open fail if the
  // name exists, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  EXPECT_EQ(flags & (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
}

TEST(AtomicTemporaryPathTest, IsHiddenBesideTheTargetAndDrawnAnew) {
  std::set<fs::path> drawn;
  // The names are random, so a repeat is possible and only more than one distinct name is
  // demanded. Eight hex digits give 2^32 names, which makes eight equal draws practically
  // impossible.
  for (int i = 0; i < 8; ++i) {
    auto temporary = Atomic::temporaryPath("/some/folder/a.json");
    EXPECT_EQ(temporary.parent_path(), "/some/folder");
    EXPECT_TRUE(std::regex_match(temporary.filename().string(), std::regex(R"(\.a\.json\.tmp-[0-9a-f]{8})")))
        << temporary;
    drawn.insert(temporary);
    EXPECT_TRUE(Atomic::isTemporaryName(temporary.filename().string()));
    // A temporary name made from a temporary name must be recognised as well, so the part before
    // the last suffix may itself contain .tmp- and digits.
    EXPECT_TRUE(Atomic::isTemporaryName(Atomic::temporaryPath(temporary).filename().string()));
  }
  EXPECT_GT(drawn.size(), 1u);
  // In turn: no leading dot, capital hex digits, seven digits instead of eight, no suffix, and
  // something after the digits.
  for (const char* name : {"a.json.tmp-0123abcd", ".a.json.tmp-0123ABCD", ".a.json.tmp-0123abc", ".a.json",
                           ".a.json.tmp-0123abcd.part"})
    EXPECT_FALSE(Atomic::isTemporaryName(name)) << name;
}

struct ModeCase {
  mode_t umask;
  std::optional<mode_t> requested;
  mode_t expected;
};

// GoogleTest finds this by overload and uses it to print the parameter, so a failing case shows
// its modes in octal.
void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << fmt::format("umask {:04o}, mode {}", c.umask,
                      c.requested ? fmt::format("{:04o}", *c.requested) : "none");
}

class AtomicModeTest : public AtomicTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AtomicModeTest, GivenModeHoldsExactlyAndTheDefaultFollowsTheUmask) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  const auto& param = GetParam();
  // Has to be in place before the write, because the mask takes effect when the file is created.
  ScopedUmask mask(param.umask);
  auto target = dir / "file";
  Atomic::write("x", target, param.requested);
  EXPECT_EQ(modeOf(target), param.expected);
}

// Without a requested mode the umask decides: 0077 strips everything from group and others and
// leaves 0600, while 0022 leaves 0644. A requested mode ignores the mask.
INSTANTIATE_TEST_SUITE_P(Umasks, AtomicModeTest,
                         ::testing::Values(ModeCase{0077, Atomic::secretMode, 0600},
                                           ModeCase{0022, Atomic::secretMode, 0600},
                                           ModeCase{0022, std::nullopt, 0644},
                                           ModeCase{0077, std::nullopt, 0600},
                                           // A wider mode than the umask allows still holds exactly.
                                           ModeCase{0077, Atomic::defaultMode, 0644}));

// The replacement is a new file, so the mode of the old one is lost. A caller that keeps secrets
// in a file has to pass the secret mode on every write.
TEST_F(AtomicTest, TheReplacementDoesNotKeepTheOldMode) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  ScopedUmask mask(0022);
  auto target = dir / "tokens.json";
  Atomic::write("secret", target, Atomic::secretMode);
  Atomic::write("public", target);
  EXPECT_EQ(modeOf(target), 0644u);
}

// One system call of the write fails; the old target must be untouched and
// no temporary file left behind.
struct FailureCase {
  // Also used as the test's name suffix, so it may hold only letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture and reach their counters
  // through the global.
  void (*breakCall)(Atomic::SystemCalls&);
  const char* operation;
  int code;
  // Set only in the fchmod case, where a mode is requested so that there is one to apply.
  std::optional<mode_t> mode;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class AtomicFailureTest : public AtomicTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicFailureTest, LeavesTheOldTargetAndNoTemporaryFile) {
  const auto& param = GetParam();
  auto target = dir / "manifest.json";
  writeFile(target, "old");
  // Runs after SetUp, so it overrides one entry and the other calls keep counting.
  param.breakCall(calls());
  EXPECT_EQ(fileSystemFailure([&] { Atomic::write("new contents", target, param.mode); }),
            FileSystemError(param.operation, param.code));
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"manifest.json"});
  // Each failure after the open must still close the descriptor. In the open case neither side is
  // counted, because the failing fake leaves the counter alone.
  EXPECT_EQ(observed.opens, observed.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicFailureTest,
    ::testing::Values(FailureCase{"open",
                                  [](Atomic::SystemCalls& calls) {
                                    calls.openFile = [](const char*, int, mode_t) {
                                      errno = EACCES;
                                      return -1;
                                    };
                                  },
                                  "open", EACCES, std::nullopt},
                      FailureCase{"fchmod",
                                  [](Atomic::SystemCalls& calls) {
                                    calls.changeMode = [](int, mode_t) {
                                      errno = EPERM;
                                      return -1;
                                    };
                                  },
                                  "fchmod", EPERM, Atomic::secretMode},
                      FailureCase{"write",
                                  [](Atomic::SystemCalls& calls) {
                                    // The return type is spelled out because -1 alone would make
                                    // the lambda return int, and it would then not convert to the
                                    // table's pointer type.
                                    calls.writeBytes = [](int, const void*, std::size_t) -> ssize_t {
                                      errno = ENOSPC;
                                      return -1;
                                    };
                                  },
                                  "write", ENOSPC, std::nullopt},
                      FailureCase{"writeAfterAPart",
                                  [](Atomic::SystemCalls& calls) {
                                    calls.writeBytes = [](int descriptor, const void* bytes,
                                                          std::size_t) -> ssize_t {
                                      // The first call really writes 3 of the 12 bytes and the
                                      // second fails, so a partly filled temporary file has to be
                                      // cleaned up.
                                      if (++observed.writes > 1) {
                                        errno = EDQUOT;
                                        return -1;
                                      }
                                      return Atomic::realSystemCalls().writeBytes(descriptor, bytes, 3);
                                    };
                                  },
                                  "write", EDQUOT, std::nullopt},
                      FailureCase{"fsync",
                                  [](Atomic::SystemCalls&) {
                                    // The first flush is that of the temporary file, before the
                                    // rename, so the old target must still be there.
                                    observed.failingFlush = 1;
                                    observed.failure = EIO;
                                  },
                                  "fsync", EIO, std::nullopt},
                      FailureCase{"rename",
                                  [](Atomic::SystemCalls& calls) {
                                    // By now the temporary file is complete and flushed; a refused
                                    // rename must still remove it.
                                    calls.renameFile = [](const char*, const char*) {
                                      errno = EXDEV;
                                      return -1;
                                    };
                                  },
                                  "rename", EXDEV, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicTest, AFailedFolderFlushIsReportedThoughTheNewContentsAreInPlace) {
  auto target = dir / "summary.md";
  writeFile(target, "old");
  // The second flush is the folder's and comes after the rename. An error from a write therefore
  // does not prove that the old contents are still in place; here only their durability is in
  // doubt.
  observed.failingFlush = 2;
  observed.failure = EIO;
  EXPECT_EQ(fileSystemFailure([&] { Atomic::write("new", target); }), FileSystemError("fsync", EIO));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"summary.md"});
}

TEST_F(AtomicTest, InterruptedAndShortWritesAreContinued) {
  calls().writeBytes = [](int descriptor, const void* bytes, std::size_t count) -> ssize_t {
    // Odd calls are interrupted and even calls write at most 3 bytes. Ten bytes go out as 3, 3, 3
    // and 1, so four successful calls and four interrupted ones make the 8 expected below.
    if (++observed.writes % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return Atomic::realSystemCalls().writeBytes(descriptor, bytes, std::min<std::size_t>(count, 3));
  };
  auto target = dir / "transcript.md";
  Atomic::write("0123456789", target);
  EXPECT_EQ(readFile(target), "0123456789");
  EXPECT_EQ(observed.writes, 8);
}

TEST_F(AtomicTest, AClashingTemporaryNameFailsWithoutTouchingTheOtherFile) {
  // Another writer holds a temporary file of the very name this write draws.
  calls().openFile = [](const char* path, int flags, mode_t mode) {
    ++observed.opens;
    observed.openedPaths.push_back(path);
    // Creates the file just before the real open, which then meets an existing name and fails with
    // EEXIST because of O_EXCL.
    writeFile(path, "another writer's bytes");
    return Atomic::realSystemCalls().openFile(path, flags, mode);
  };
  auto target = dir / "a.json";
  writeFile(target, "old");
  EXPECT_EQ(fileSystemFailure([&] { Atomic::write("new", target); }), FileSystemError("open", EEXIST));
  EXPECT_EQ(readFile(target), "old");
  // The cleanup after a failure may remove only a file this write created itself; here it must
  // leave the other writer's file alone.
  EXPECT_EQ(readFile(observed.openedPaths.at(0)), "another writer's bytes");
}

TEST_F(AtomicTest, AFolderThatCannotBeMadeIsThePlatformsFailure) {
  writeFile(dir / "plain", "a file, not a folder");
  // Making the parent folders reports through the standard library's exception, not
  // FileSystemError, so callers have to expect both types. It happens before any file is opened.
  EXPECT_THROW(Atomic::write("x", dir / "plain/inner/target"), fs::filesystem_error);
  EXPECT_EQ(observed.opens, 0);
}

TEST_F(AtomicTest, WriteIfChangedLeavesEqualContentsAlone) {
  auto target = dir / "speakers.json";
  // A missing target counts as changed.
  EXPECT_TRUE(Atomic::writeIfChanged("{}", target));
  const auto firstInode = inodeOf(target);
  const auto firstChange = fs::last_write_time(target);

  EXPECT_FALSE(Atomic::writeIfChanged("{}", target));
  // Every real write puts a new file in place, so the same inode means untouched.
  EXPECT_EQ(inodeOf(target), firstInode);
  EXPECT_EQ(fs::last_write_time(target), firstChange);

  EXPECT_TRUE(Atomic::writeIfChanged("{\"a\":1}", target));
  EXPECT_EQ(readFile(target), "{\"a\":1}");
  // Old and new file exist side by side until the rename, so the new one cannot have reused the
  // old inode number.
  EXPECT_NE(inodeOf(target), firstInode);
}

TEST_F(AtomicTest, WriteIfChangedWritesWhenTheCurrentFileCannotBeRead) {
  // A folder opens but fails on reading; the write then meets the folder
  // and reports its own failure, leaving nothing behind.
  auto target = dir / "speakers.json";
  fs::create_directory(target);
  // Empty contents are chosen on purpose: if a failed read were taken for an empty file, the two
  // would compare equal and the call would return without writing or reporting anything.
  EXPECT_EQ(fileSystemFailure([&] { Atomic::writeIfChanged("", target); }),
            FileSystemError("rename", EISDIR));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"speakers.json"});
}

TEST_F(AtomicTest, WriteIfChangedWritesWithTheDefaultMode) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  ScopedUmask mask(0022);
  auto target = dir / "list.files.json";
  // Leaves the file at 0600, so the 0644 expected later can only come from the second write.
  Atomic::write("[]", target, Atomic::secretMode);
  EXPECT_TRUE(Atomic::writeIfChanged("[1]", target));
  EXPECT_EQ(modeOf(target), 0644u);
}

TEST_F(AtomicTest, SyncFileFlushesFilesAndFolders) {
  writeFile(dir / "f", "x");
  Atomic::syncFile(dir / "f");
  Atomic::syncDirectory(dir.path());
  // One flush for the file and one for the folder.
  EXPECT_EQ(observed.flushes, 2);
  EXPECT_EQ(observed.opens, observed.closes);
  // Comes last because this open fails and would upset the balance of opens and closes checked
  // above.
  EXPECT_EQ(fileSystemFailure([&] { Atomic::syncFile(dir / "missing"); }), FileSystemError("open", ENOENT));
}

// A FIFO where a file is expected fails at once: opening it for reading
// would wait for a writer that never comes.
TEST_F(AtomicTest, SyncFileOfAFifoFailsWithoutWaitingForAWriter) {
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto fifo = dir / "audio.ogg.part";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on its own thread so that a blocking open can be noticed by a timeout and does not hang
  // the whole test run.
  auto sync =
      std::async(std::launch::async, [&] { return fileSystemFailure([&] { Atomic::syncFile(fifo); }); });
  const bool waited = sync.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
  // Lets a blocked open go, so that a failing test still ends.
  if (waited) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  // Does not end the test, so the result is still collected after a wait.
  EXPECT_FALSE(waited);
  // A pipe opens but cannot be flushed, which the system reports as EINVAL. Collecting the result
  // also ends the other thread's work, so the plain counters can be read afterwards.
  EXPECT_EQ(sync.get(), FileSystemError("fsync", EINVAL));
  EXPECT_EQ(observed.opens, observed.closes);
}

TEST_F(AtomicTest, AFailedFlushOfAFileIsReportedAndTheFileClosed) {
  writeFile(dir / "f", "x");
  observed.failingFlush = 1;
  observed.failure = EIO;
  EXPECT_EQ(fileSystemFailure([&] { Atomic::syncFile(dir / "f"); }), FileSystemError("fsync", EIO));
  // The failed flush must not skip the close.
  EXPECT_EQ(observed.opens, observed.closes);
}

// Where the file system knows no exclusive rename, nothing is replaced either.
TEST_F(AtomicTest, RenameWithoutReplacingFallsBackWhereTheFileSystemCannot) {
  // The two error codes stand for a file system that does not know the exclusive rename; either
  // must lead to the fallback and not be returned to the caller.
  for (std::int32_t refusal : {EINVAL, ENOTSUP}) {
    SCOPED_TRACE(refusal);
    // Takes the place of the exclusive rename and, like it, returns an errno value, with 0 for
    // success.
    const auto refuse = [refusal](const fs::path&, const fs::path&) { return refusal; };
    writeFile(dir / "a", "a");
    writeFile(dir / "taken", "taken");
    // The refused move leaves the source in place, which the next rename relies on.
    EXPECT_EQ(Atomic::renameWithoutReplacing(dir / "a", dir / "taken", refuse), EEXIST);
    EXPECT_EQ(readFile(dir / "taken"), "taken");
    EXPECT_EQ(Atomic::renameWithoutReplacing(dir / "a", dir / "free", refuse), 0);
    EXPECT_EQ(readFile(dir / "free"), "a");
    EXPECT_FALSE(fs::exists(dir / "a"));
    // The next round expects this name to be free again.
    fs::remove(dir / "free");
  }
  // Without the third argument the default rename is used, and it must give the same answer for a
  // taken name. A missing source is reported as ENOENT, not thrown.
  writeFile(dir / "a", "a");
  EXPECT_EQ(Atomic::renameWithoutReplacing(dir / "a", dir / "taken"), EEXIST);
  EXPECT_EQ(Atomic::renameWithoutReplacing(dir / "missing", dir / "other"), ENOENT);
}

} // namespace
} // namespace velmora
