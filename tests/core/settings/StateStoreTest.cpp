/*
 * Checks how the state file is loaded, saved and updated, and above all what becomes of a file
 * that gives no usable state. Content that does not decode is moved aside under a dated name, and
 * the store starts afresh. A file that cannot be read for the moment stays where it is: loading
 * gives the default state, and updating throws rather than write over it. A fixed clock makes the
 * dated names predictable, and the fixture collects log lines so that tests can tell a reported
 * problem from a quiet default.
 */
#include "core/settings/StateStore.h"
#include "core/foundation/AtomicSystemCalls.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Names of files moved aside carry this time to the second: the 250 ms are dropped, which gives
// 20250301T142233Z.
const Timestamp now = *Timestamp::fromRfc3339("2025-03-01T14:22:33.250Z");

class StateStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The sink holds a pointer to this fixture, so TearDown has to put the previous one back
    // before the fixture is destroyed.
    previousSink_ = Log::setSink([this](const LogLine& line) { logged.push_back(line); });
  }
  void TearDown() override { Log::setSink(previousSink_); }

  StateStore storeAt(const std::filesystem::path& file) const {
    return StateStore(file, WallClock::fixed(now));
  }

  static mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    // Keeps the permission bits and drops the file type. If stat fails, the zeroed struct makes
    // this 0.
    return info.st_mode & 07777;
  }
  static void enqueue(AppState& state) { state.transcription.enqueueRetranscribe({"rec"}); }

  // Members are initialized in this order, and each of the first three needs the one before it:
  // the path comes from the folder, the store from the path.
  TempDir dir;
  std::filesystem::path file = dir / "support" / "state.json";
  StateStore store = storeAt(file);
  std::vector<LogLine> logged;

private:
  Log::Sink previousSink_;
};

TEST_F(StateStoreTest, MissingFileReadsAsDefaultAndUpdateCreatesIt) {
  EXPECT_EQ(store.load(), AppState());
  // Loading must not create the file; only the update below does.
  EXPECT_FALSE(std::filesystem::exists(file));

  auto written = store.update(enqueue);
  EXPECT_EQ(written.transcription.retranscribe, std::vector<std::string>{"rec"});
  EXPECT_EQ(store.load(), written);
  auto bytes = readFile(file);
  EXPECT_EQ(bytes.back(), '}');
  EXPECT_TRUE(logged.empty());
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  // Compared with 0600 itself, whatever the umask, because 0600 grants nothing to group or others
  // that a usual umask would take away.
  EXPECT_EQ(modeOf(file), 0600);
}

TEST_F(StateStoreTest, WritesMode0600OverAFileWithOtherPermissions) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  writeFile(file, "{}");
  ::chmod(file.c_str(), 0644);
  // Saving must not take over the 0644 of the file it replaces.
  store.save(AppState());
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(readFile(file).back(), '}');
}

TEST_F(StateStoreTest, AFailingChangeWritesNothing) {
  writeFile(file, R"({"auth_notification_sent": true})");
  auto before = std::filesystem::last_write_time(file);
  EXPECT_THROW(store.update([](AppState& state) {
    // The value is changed before the throw, so a half-made change exists in memory and must not
    // reach the file.
    state.authNotificationSent = false;
    throw std::runtime_error("change failed");
  }),
               std::runtime_error);
  EXPECT_EQ(readFile(file), R"({"auth_notification_sent": true})");
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST_F(StateStoreTest, UnknownKeysAreGoneAfterTheNextUpdate) {
  writeFile(file, R"({"auth_notification_sent": true, "future": {"x": 1}})");
  EXPECT_TRUE(store.load().authNotificationSent);
  // A change that does nothing still writes the file anew from the known members, which is how the
  // unknown key disappears. Settings differ here: they refuse a file with an unknown key.
  store.update([](AppState&) {});
  EXPECT_EQ(readFile(file).find("future"), std::string::npos);
  EXPECT_TRUE(store.load().authNotificationSent);
}

TEST_F(StateStoreTest, AnUnreadableFileIsMovedAsideNotWrittenOver) {
  // The second text is valid JSON with one bad value. That is enough to set the whole file aside:
  // its good deleted entry is not taken over into the loaded state but survives in the moved file.
  const char* broken[] = {
      "not json",
      R"({"transcription": {"paused": "tired"}, "deleted": {"rec1": "2025-01-01T00:00:00Z"}})",
  };
  for (const char* content : broken) {
    SCOPED_TRACE(content);
    TempDir folder;
    auto path = folder / "state.json";
    auto aside = folder / "state.json.unreadable-20250301T142233Z";
    writeFile(path, content);
    auto brokenStore = storeAt(path);

    EXPECT_EQ(brokenStore.load(), AppState());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readFile(aside), content);
    // Stops the test before logged[0] is read from an empty list. The clear below lets the next
    // round expect exactly one line again.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, LogCategory::state);
    EXPECT_EQ(logged[0].level, LogLevel::error);
    logged.clear();

    brokenStore.update(enqueue);
    EXPECT_EQ(brokenStore.load().transcription.retranscribe, std::vector<std::string>{"rec"});
    EXPECT_EQ(readFile(aside), content);
  }
}

TEST_F(StateStoreTest, UpdateKeepsAnUnreadableFileBeforeStartingAfresh) {
  writeFile(file, "{\"deleted\": {\"rec1\": 5}}");
  // No load comes first, so update has to move the broken file aside by itself before it writes.
  auto written = store.update(enqueue);
  EXPECT_EQ(written.transcription.retranscribe, std::vector<std::string>{"rec"});
  EXPECT_EQ(readFile(dir / "support" / "state.json.unreadable-20250301T142233Z"),
            "{\"deleted\": {\"rec1\": 5}}");
}

TEST_F(StateStoreTest, ALaterUnreadableFileGetsANameOfItsOwn) {
  writeFile(file, "first");
  store.load();
  // The clock stands still, so the second file would get the same dated name. It gets -2 added
  // instead of replacing the first.
  writeFile(file, "second");
  store.load();
  EXPECT_EQ(readFile(dir / "support" / "state.json.unreadable-20250301T142233Z"), "first");
  EXPECT_EQ(readFile(dir / "support" / "state.json.unreadable-20250301T142233Z-2"), "second");
}

TEST_F(StateStoreTest, AFolderInPlaceOfTheFileIsMovedAsideToo) {
  std::filesystem::create_directories(file);
  EXPECT_EQ(store.load(), AppState());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "support" / "state.json.unreadable-20250301T142233Z"));
  store.update(enqueue);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(StateStoreTest, WhenTheFileCannotBeMovedAsideUpdateFailsAndKeepsIt) {
  // The dated name would be longer than a file name may be, so the rename fails.
  auto longFile = dir / (std::string(240, 's') + ".json");
  // The name has 240 + 5 = 245 characters and the dated ending adds 28, which makes 273, while
  // common file systems stop at 255.
  writeFile(longFile, "not json");
  auto longStore = storeAt(longFile);
  EXPECT_EQ(longStore.load(), AppState());
  EXPECT_THROW(longStore.update(enqueue), ContextError);
  EXPECT_EQ(readFile(longFile), "not json");
}

TEST_F(StateStoreTest, OutOfFileDescriptorsTheFileIsLeftAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime itself needs file descriptors to check types";
#endif
  writeFile(file, R"({"auth_notification_sent": true})");
  std::vector<int> held;
  auto exhaust = [&] {
    for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
      held.push_back(descriptor);
  };
  auto release = [&] {
    for (int descriptor : held) ::close(descriptor);
    held.clear();
  };
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is lowered, so that it can be raised again afterwards. With at most 1024
  // descriptors the loop that uses them up ends soon.
  rlimit lowered = limit;
  lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  // No expectation stands between here and the release, because reading a file or listing a folder
  // needs a descriptor too. The results are kept in variables and checked afterwards.
  exhaust();
  auto loaded = store.load();
  bool updateFailed = false;
  try {
    store.update(enqueue);
  } catch (const ContextError&) {
    updateFailed = true;
  }
  release();
  ::setrlimit(RLIMIT_NOFILE, &limit);

  EXPECT_EQ(loaded, AppState());
  EXPECT_TRUE(updateFailed);
  EXPECT_EQ(readFile(file), R"({"auth_notification_sent": true})");
  // The state file is the only entry, so nothing was moved aside and no temporary file was left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "support"), {}), 1);
}

// The same as above through the store's reader, so that it also runs where
// the sanitizers need descriptors of their own; and a disk's I/O error or a
// permission that a user may mend: the file may still hold what a later sync needs.
TEST_F(StateStoreTest, AFileThatCannotBeReadNowIsLeftAlone) {
  const std::string content = R"({"auth_notification_sent": true})";
  writeFile(file, content);
  for (int code : {EMFILE, ENFILE, ENOMEM, EIO, EACCES}) {
    SCOPED_TRACE(code);
    // The third argument replaces the store's reader with one that fails with the given code, so
    // no real shortage or disk error is needed.
    const StateStore starved(
        file, WallClock::fixed(now),
        [code](const std::filesystem::path&) -> std::string { throw FileSystemError("open", code); });
    // Load hides the failure behind the default state, so a caller that must know the difference
    // needs loadIfReadable.
    EXPECT_EQ(starved.load(), AppState());
    EXPECT_EQ(starved.loadIfReadable(), std::nullopt);
    EXPECT_THROW(starved.update(enqueue), ContextError);
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "support"), {}), 1);
  }
}

TEST_F(StateStoreTest, LoadIfReadableTellsNothingRememberedFromCannotTell) {
  // A missing file is a clear answer, nothing remembered, and gives the default state. An empty
  // optional means that the content could not be used.
  EXPECT_EQ(store.loadIfReadable(), AppState());
  writeFile(file, R"({"deleted": {"rec1": "2025-01-01T00:00:00Z"}})");
  ASSERT_TRUE(store.loadIfReadable());
  EXPECT_EQ(store.loadIfReadable()->deleted.size(), 1u);
  writeFile(file, "not json");
  EXPECT_EQ(store.loadIfReadable(), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(dir / "support" / "state.json.unreadable-20250301T142233Z"));
}

// Some file systems (network shares, FUSE) know no exclusive rename.
TEST_F(StateStoreTest, ABrokenFileIsMovedAsideWhereTheFileSystemHasNoExclusiveRename) {
  for (int refusal : {EINVAL, ENOTSUP}) {
    SCOPED_TRACE(refusal);
    // Static, so that the lambda can reach it without a capture.
    static int answer;
    answer = refusal;
    Atomic::systemCalls().renameExclusive = [](const char*, const char*) {
      errno = answer;
      return -1;
    };
    writeFile(file, "first");
    store.update(enqueue);
    // The second broken file has to find the first dated name taken, even though the exclusive
    // rename that would report this is refused.
    writeFile(file, "second");
    store.update(enqueue);
    Atomic::systemCalls() = Atomic::realSystemCalls();

    EXPECT_EQ(store.load().transcription.retranscribe, std::vector<std::string>{"rec"});
    EXPECT_EQ(readFile(dir / "support" / "state.json.unreadable-20250301T142233Z"), "first");
    EXPECT_EQ(readFile(dir / "support" / "state.json.unreadable-20250301T142233Z-2"), "second");
    // Frees the dated names, so that the next error code starts from the same state.
    std::filesystem::remove_all(dir / "support");
  }
}

TEST_F(StateStoreTest, UpdateReturnsWhatTheFileHolds) {
  // JSON has no way to write infinity or NaN, so such a balance is lost on the way to the file.
  // Update has to return the state without it, not the one the callback left in memory.
  for (double hours : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto written = store.update([hours](AppState& state) {
      state.transcription.balance = BalanceSnapshot{hours, now, std::nullopt};
    });
    EXPECT_EQ(written.transcription.balance, std::nullopt);
    EXPECT_EQ(written, store.load());
  }
}

TEST_F(StateStoreTest, LenientMembersDoNotMakeTheFileUnreadable) {
  // This unknown reason for a pause is read as no pause, and the flag beside it is kept. In the
  // transcription part an unknown reason makes the whole file unreadable, as a test above shows.
  writeFile(file, R"({"storage": {"paused": "on_strike", "pause_notified": true}})");
  auto state = store.load();
  EXPECT_EQ(state.storage.paused, std::nullopt);
  EXPECT_TRUE(state.storage.pauseNotified);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(logged.empty());
}

TEST_F(StateStoreTest, ConcurrentUpdatesLoseNothing) {
  constexpr int threads = 4;
  constexpr int updatesPerThread = 10;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The number t is copied because the loop goes on changing it, while the store is shared
    // through this. The ids run from 0-0 to 3-9 without repeats, so a lost update would leave
    // fewer than 4 * 10 = 40 entries.
    workers.emplace_back([this, t] {
      for (int i = 0; i < updatesPerThread; ++i) {
        auto id = std::to_string(t) + "-" + std::to_string(i);
        store.update([&](AppState& state) { state.transcription.enqueueRetranscribe({id}); });
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(store.load().transcription.retranscribe.size(), std::size_t(threads * updatesPerThread));
}

} // namespace
} // namespace velmora
