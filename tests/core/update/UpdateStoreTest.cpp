/*
 * Takes UpdateState through UpdateStore's JSON file in a temporary folder and pins the exact text
 * written. Loading is forgiving: a missing, malformed or unreadable file gives the empty state.
 * Writing is strict: save and update throw when the file cannot be written. update passes the
 * stored state to a callback, writes what the callback made of it and returns the result.
 */
#include "core/update/UpdateStore.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The umask can be read only by setting it, so it is set to 0 and put back at once. The two calls
// belong together: until the second one, the whole process runs with a mask of 0.
mode_t processUmask() {
  const auto mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class UpdateStoreTest : public ::testing::Test {
protected:
  // Declared before the store because the store's path is built from it, and members are
  // initialised in order of declaration.
  TempDir dir;
  UpdateStore store{dir / "support" / "update.json"};
};

TEST_F(UpdateStoreTest, NoFileIsTheEmptyStateWrittenAsBraces) {
  EXPECT_EQ(store.load(), UpdateState());
  store.save(UpdateState());
  EXPECT_EQ(readFile(store.url()), "{}");
}

TEST_F(UpdateStoreTest, WritesEveryFieldInItsOrderAndReadsItBack) {
  // The values show how text is shortened: 120'000'000 ns becomes ".12", a whole second has no
  // fraction, and the system version 2.36.0 becomes "2.36", while app versions keep their three
  // parts.
  const UpdateState state{
      .checkedAt = Timestamp::fromParts(1'750'000'000, 120'000'000),
      .failedAt = Timestamp::fromParts(1'750'003'600, 0),
      .latest = AppVersion{0, 5, 0},
      .latestMinimumSystem = SystemVersion{2, 36, 0},
      .offered = AppVersion{0, 4, 1},
  };
  store.save(state);
  EXPECT_EQ(readFile(store.url()), R"({
  "checked_at": "2025-06-15T15:06:40.12Z",
  "failed_at": "2025-06-15T16:06:40Z",
  "latest_version": "0.5.0",
  "latest_minimum_system": "2.36",
  "offered_version": "0.4.1"
})");
  EXPECT_EQ(store.load(), state);
  // Skipping ends the test here, after the content has been checked, so that part also runs on
  // volumes without file modes.
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  struct stat info {};
  ASSERT_EQ(::stat(store.url().c_str(), &info), 0);
  // The expected mode is 0644 less what the umask removes: 0644 with a mask of 022, but 0600 with
  // 077.
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~processUmask()) << "not private, unlike the state file";
}

TEST_F(UpdateStoreTest, AbsentNullAndUnknownMembersAreLeftOutOnTheNextWrite) {
  // The input differs on purpose from what is written back: the offset +00:00 becomes Z, "014"
  // becomes "14", and the null and the unknown "channel" disappear. The single nanosecond has to
  // survive both ways.
  writeFile(store.url(), R"({"checked_at": "2025-06-15T15:06:40.000000001+00:00", "failed_at": null,)"
                         R"( "latest_minimum_system": "014", "channel": "beta"})");
  const auto state = store.load();
  EXPECT_EQ(state, (UpdateState{.checkedAt = Timestamp::fromParts(1'750'000'000, 1),
                                .latestMinimumSystem = SystemVersion{14, 0, 0}}));
  store.save(state);
  EXPECT_EQ(readFile(store.url()), R"({
  "checked_at": "2025-06-15T15:06:40.000000001Z",
  "latest_minimum_system": "14"
})");
}

TEST_F(UpdateStoreTest, OneBadMemberLosesTheWholeFile) {
  // Several rows pair a valid checked_at with one bad member; the empty result shows that the good
  // member is not rescued. App versions are read more strictly than system versions: "0.05.0" is
  // refused for its leading zero, while "014" passes as a system version in the test above.
  const std::vector<std::string> files{
      "",
      "not json",
      "[]",
      R"({"checked_at": "2025-06-15T15:06:40"})",
      R"({"checked_at": 1750000000})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "latest_version": "v0.5.0"})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "latest_version": "0.5"})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "latest_version": "0.05.0"})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "offered_version": "1.2.3.4"})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "latest_minimum_system": 27})",
      R"({"checked_at": "2025-06-15T15:06:40Z", "latest_minimum_system": "27."})",
  };
  for (const auto& file : files) {
    writeFile(store.url(), file);
    EXPECT_EQ(store.load(), UpdateState()) << file;
  }
  // The file has to go first, since a folder cannot be created over it. Reading a folder fails,
  // and load turns that into the empty state as well.
  std::filesystem::remove(store.url());
  std::filesystem::create_directory(store.url());
  EXPECT_EQ(store.load(), UpdateState()) << "a folder in its place";
}

TEST_F(UpdateStoreTest, UpdateWritesTheChangeAndAFailingChangeWritesNothing) {
  store.save(UpdateState{.latest = AppVersion{0, 5, 0}});
  // The callback copies latest into offered, which works only because it is given the state
  // already in the file.
  const auto changed = store.update([](UpdateState& state) { state.offered = state.latest; });
  EXPECT_EQ(changed, (UpdateState{.latest = AppVersion{0, 5, 0}, .offered = AppVersion{0, 5, 0}}));
  EXPECT_EQ(store.load(), changed);

  const auto before = readFile(store.url());
  // The callback changes the state before it throws. The exception reaches the caller with its
  // type kept, and the file stays byte for byte the same, so the half-made change is dropped.
  EXPECT_THROW(store.update([](UpdateState& state) {
    state.latest.reset();
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(readFile(store.url()), before);
}

TEST_F(UpdateStoreTest, AFailedWriteIsReported) {
  // A plain file where the parent folder belongs makes the write fail for any user, even one whom
  // file permissions would not stop.
  writeFile(dir / "blocker", "a file where the folder should be");
  const UpdateStore blocked(dir / "blocker" / "update.json");
  EXPECT_ANY_THROW(blocked.save(UpdateState()));
  // The callback changes nothing, and the failure is still reported.
  EXPECT_ANY_THROW(blocked.update([](UpdateState&) {}));
}

} // namespace
} // namespace velmora
