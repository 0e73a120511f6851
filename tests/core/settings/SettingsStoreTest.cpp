/*
 * Checks reading, writing and updating a settings file in a temporary folder, looking both at the
 * settings returned and at the bytes left on disk. Reading tells a missing file, an unreadable one
 * and one that does not decode apart, but leaves the rules on values to writing. An update starts
 * from what the file holds, or from a fallback when there is none, applies a callback and writes
 * if that returns true. A refused write has to leave the old file as it was, and updates from
 * several threads must not lose each other's changes.
 */
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsError.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Hands the thrown error back as a value, so that a test can compare it as a whole. If nothing is
// thrown, the test is marked as failed and the last return merely gives the caller something to
// compare.
SettingsError readError(const std::filesystem::path& file, SettingsStore::IfMissing ifMissing) {
  try {
    SettingsStore::read(file, ifMissing);
  } catch (const SettingsError& error) {
    return error;
  }
  ADD_FAILURE() << "read succeeded";
  return SettingsError::invalid("");
}

TEST(SettingsStoreTest, MissingFile) {
  TempDir dir;
  auto file = dir / "settings.json";
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::none), std::nullopt);
  EXPECT_EQ(readError(file, SettingsStore::IfMissing::fail),
            SettingsError::unreadable(file.string(), "not found"));
}

TEST(SettingsStoreTest, FolderInPlaceOfTheFileCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  // IfMissing::none excuses an absent file only: something that exists but cannot be read as a
  // file is still an error.
  EXPECT_EQ(readError(dir / "settings.json", SettingsStore::IfMissing::none),
            SettingsError::unreadable((dir / "settings.json").string(), "read failed"));
}

TEST(SettingsStoreTest, ContentThatDoesNotDecode) {
  TempDir dir;
  auto file = dir / "settings.json";
  // An empty file counts as invalid JSON, not as default settings; those take at least an empty
  // object, as the last step shows.
  writeFile(file, "");
  EXPECT_EQ(readError(file, SettingsStore::IfMissing::fail),
            SettingsError::invalidFile(file.string(), "invalid JSON"));
  // A key that is not known is refused, and the error names its full path, here storage.colour,
  // although the bucket beside it is fine.
  writeFile(file, R"({"storage": {"bucket": "b", "colour": "red"}})");
  EXPECT_EQ(readError(file, SettingsStore::IfMissing::fail).description(),
            "invalid settings file " + file.string() + ": invalid value at `storage.colour`");
  writeFile(file, "{}");
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::fail), Settings());
}

TEST(SettingsStoreTest, ReadingDoesNotValidateButWritingDoes) {
  TempDir dir;
  auto file = dir / "settings.json";
  writeFile(file, R"({"interval_minutes": 0})");
  auto settings = SettingsStore::read(file, SettingsStore::IfMissing::fail);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->intervalMinutes, 0);

  try {
    SettingsStore::write(*settings, file, dir.path());
    FAIL() << "wrote invalid settings";
  } catch (const SettingsError& error) {
    EXPECT_EQ(error, SettingsError::invalid("interval_minutes must be at least 1"));
  }
  // The old bytes are still there, so validation has to come before the file is touched.
  EXPECT_EQ(readFile(file), R"({"interval_minutes": 0})");
}

TEST(SettingsStoreTest, WriteCreatesTheFolderAndReadsBack) {
  TempDir dir;
  auto file = dir / "new" / "folder" / "settings.json";
  Settings settings;
  settings.transcription.keyterms = {"Velmora"};
  SettingsStore::write(settings, file, dir.path());

  auto bytes = readFile(file);
  // With fewer than two bytes the unsigned size() - 2 would wrap round and substr would throw, so
  // this stops the test first.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "}\n");
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::fail), settings);
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";

  // The umask can only be read by setting it, so the second call puts the old one back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The file gets 0644 less the umask: 022 leaves 0644, while 077 leaves 0600.
  EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

class SettingsUpdateTest : public ::testing::Test {
protected:
  Settings update(const std::function<bool(Settings&)>& change) const {
    return SettingsStore::update(file, dir.path(), fallback, change);
  }

  // The order matters: file is built from dir, so dir has to be declared first.
  TempDir dir;
  std::filesystem::path file = dir / "settings.json";
  Settings fallback = [] {
    Settings settings;
    settings.intervalMinutes = 42;
    return settings;
  }();
};

TEST_F(SettingsUpdateTest, AMissingFileStartsFromTheFallback) {
  const auto written = update([](Settings& settings) {
    settings.transcription.speakerNames["voice-1"] = "Ada";
    return true;
  });
  EXPECT_EQ(written.intervalMinutes, 42);
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::fail), written);
}

TEST_F(SettingsUpdateTest, TheChangeIsMadeOnWhatTheFileHolds) {
  Settings stored;
  stored.intervalMinutes = 7;
  SettingsStore::write(stored, file, dir.path());
  // The file holds 7 and the fallback 42, so a 7 in the result shows that the fallback is left out
  // once a file exists.
  const auto written = update([](Settings& settings) {
    settings.requestDelayMs = 5;
    return true;
  });
  EXPECT_EQ(written.intervalMinutes, 7);
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::fail)->requestDelayMs, 5);

  const auto before = readFile(file);
  // Returning false skips the write but not the change: the caller gets 6 back while the file
  // keeps its 5.
  EXPECT_EQ(update([](Settings& settings) {
              settings.requestDelayMs = 6;
              return false;
            }).requestDelayMs,
            6)
      << "the settings as changed, though nothing was written";
  EXPECT_EQ(readFile(file), before);
}

TEST_F(SettingsUpdateTest, NothingIsWrittenOverAnUnreadableFileOrWithInvalidSettings) {
  writeFile(file, "{ broken");
  EXPECT_THROW(update([](Settings&) { return true; }), SettingsError);
  EXPECT_EQ(readFile(file), "{ broken");

  // With the file gone the update starts from the valid fallback, so only the 0 set by the
  // callback can make it fail, and no file may appear.
  std::filesystem::remove(file);
  EXPECT_THROW(update([](Settings& settings) {
                 settings.intervalMinutes = 0;
                 return true;
               }),
               SettingsError);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsUpdateTest, UpdatesFromManyThreadsAreAllKept) {
  constexpr int threads = 4;
  constexpr int each = 25;
  std::vector<std::thread> writers;
  // The thread number is captured by value because the loop goes on changing it. Each update adds
  // a key of its own, such as 3-24, so an update that overwrote another's result would leave fewer
  // than 4 * 25 = 100 names.
  for (int thread = 0; thread < threads; ++thread)
    writers.emplace_back([&, thread] {
      for (int index = 0; index < each; ++index)
        update([&](Settings& settings) {
          settings.transcription.speakerNames[std::to_string(thread) + "-" + std::to_string(index)] = "name";
          return true;
        });
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(SettingsStore::read(file, SettingsStore::IfMissing::fail)->transcription.speakerNames.size(),
            static_cast<std::size_t>(threads * each));
}

} // namespace
} // namespace velmora
