#include "core/bucket/BucketStateStore.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"

#include "BucketTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <stdexcept>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

const BucketPlace place("https://s3.example.com", "notes", "velmora/");
const Timestamp now = at("2025-03-01T14:22:33Z");

class BucketStateStoreTest : public ::testing::Test {
protected:
  mode_t modeOf(const std::filesystem::path& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // A stored state of this place with one file record.
  std::string storedState() const {
    auto state = BucketState::empty(place);
    state.record("rec-1", "audio.ogg", test::fileRecord("e", std::string(64, 'a')));
    return SerdeJSON::encodePretty(state, false);
  }
  void rememberDeletions() const {
    AppState appState;
    appState.deleted = {{"rec-7", at("2025-02-01T00:00:00Z")}, {"rec-8", at("2025-02-02T00:00:00Z")}};
    StateStore(dir / "state.json").save(appState);
  }

  test::TempDir dir;
  std::filesystem::path file = dir / "storage-state.json";
  std::filesystem::path aside = dir / "storage-state.json.unreadable-20250301T142233Z";
  BucketStateStore store{file, StateStore(dir / "state.json"), WallClock::fixed(now)};
  test::LogCapture log;
};

TEST_F(BucketStateStoreTest, MissingFileIsTheEmptyStateAndNothingIsWritten) {
  EXPECT_EQ(store.load(place), BucketState::empty(place));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(BucketStateStoreTest, SaveWritesMode0600WithoutAFinalLineFeed) {
  writeFile(file, "{}");
  ::chmod(file.c_str(), 0644);
  auto state = BucketState::empty(place);
  state.inboxFiles = 3;
  store.save(state);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(readFile(file), SerdeJSON::encodePretty(state, false));
  EXPECT_EQ(readFile(file).back(), '}');
  EXPECT_EQ(store.load(place), state);
}

TEST_F(BucketStateStoreTest, AStateOfAnotherPlaceOrOfNoPlaceIsNotUsed) {
  const std::string foreign[] = {
      SerdeJSON::encodePretty(BucketState::empty(BucketPlace("https://s3.example.com", "Notes", "velmora/")),
                              false),
      R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": 1, "modified_ms": 1}}}})",
      R"({"place": null, "inbox_files": 4})",
  };
  for (const auto& text : foreign) {
    SCOPED_TRACE(text);
    writeFile(file, text);
    EXPECT_EQ(store.load(place), BucketState::empty(place));
    EXPECT_EQ(readFile(file), text);
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST_F(BucketStateStoreTest, ExtraMembersAreReadAndDroppedAtTheNextWrite) {
  auto text = storedState();
  text.insert(1, "\n  \"future\": {\"x\": 1},");
  writeFile(file, text);
  auto updated = store.update(place, [](BucketState& state) { state.inboxFiles = 2; });
  EXPECT_EQ(updated.recordings.size(), 1u);
  EXPECT_EQ(readFile(file).find("future"), std::string::npos);
}

TEST_F(BucketStateStoreTest, AnUnreadableFileIsKeptAsideAndThePendingTombstonesRebuilt) {
  rememberDeletions();
  const std::string broken[] = {
      "",
      "[]",
      R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": "3", "modified_ms": 1}}}})",
  };
  auto expected = BucketState::empty(place);
  expected.pendingTombstones = {{"rec-7", at("2025-02-01T00:00:00Z")}, {"rec-8", at("2025-02-02T00:00:00Z")}};
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    const auto linesBefore = log.lines().size();
    std::filesystem::remove(aside);
    writeFile(file, text);

    EXPECT_EQ(store.load(place), expected);
    EXPECT_EQ(readFile(aside), text);
    // The rebuilt tombstones are on disk: the next load still has them.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(store.load(place), expected);
    ASSERT_EQ(log.lines().size(), linesBefore + 1);
    const auto line = log.lines().back();
    EXPECT_EQ(line.category, LogCategory::storage);
    EXPECT_EQ(line.level, LogLevel::error);
    EXPECT_NE(line.message.find("moved it aside to storage-state.json.unreadable-20250301T142233Z; 2 pending "
                                "tombstones rebuilt"),
              std::string::npos);
  }
}

TEST_F(BucketStateStoreTest, UpdateOfAnUnreadableFileStartsFromTheRebuiltState) {
  rememberDeletions();
  writeFile(file, "not json");
  auto written = store.update(place, [](BucketState& state) { state.pendingTombstones.erase("rec-7"); });
  EXPECT_EQ(written.pendingTombstones.size(), 1u);
  EXPECT_EQ(store.load(place), written);
  EXPECT_EQ(readFile(aside), "not json");
}

TEST_F(BucketStateStoreTest, AFolderInPlaceOfTheFileIsMovedAsideToo) {
  std::filesystem::create_directories(file / "inner");
  EXPECT_EQ(store.load(place), BucketState::empty(place));
  EXPECT_TRUE(std::filesystem::is_directory(aside / "inner"));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(BucketStateStoreTest, AFailingChangeWritesNothing) {
  const auto text = storedState();
  writeFile(file, text);
  EXPECT_THROW(store.update(place,
                            [](BucketState& state) {
                              state.inboxFiles = 9;
                              throw std::runtime_error("change failed");
                            }),
               std::runtime_error);
  EXPECT_EQ(readFile(file), text);
}

TEST_F(BucketStateStoreTest, AFailedWriteLeavesTheOldFile) {
  const auto text = storedState();
  writeFile(file, text);
  // Files may not grow past one byte: the new state cannot be written.
  auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit lowered = limit;
  lowered.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  bool failed = false;
  try {
    store.update(place, [](BucketState& state) { state.inboxFiles = 9; });
  } catch (const FileSystemError&) {
    failed = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_TRUE(failed);
  EXPECT_EQ(readFile(file), text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

} // namespace
} // namespace velmora
