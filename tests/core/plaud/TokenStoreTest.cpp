/*
 * Runs the token store against real files in a temporary folder, covering what it writes, how it
 * reads damaged or missing files and which errors it reports. A missing file means logged out,
 * while one that exists but cannot be used raises a typed error. The last two tests make writes
 * fail on purpose: refreshed tokens are then held in memory, answered by load, and written later
 * by saveKept or load. They are dropped if the file was changed or deleted in between.
 */
#include "core/plaud/TokenStore.h"

#include "support/FilesCannotGrow.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The mask drops the file type bits that st_mode also carries, so the result can be compared with
// plain modes such as 0600.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// The members depend on each other in declaration order: the folder is built from the temporary
// directory and the store from the folder. Reordering them would read members before they are
// constructed. The support folder is not created here, so tests that write into it directly must
// create it first.
class TokenStoreTest : public ::testing::Test {
protected:
  TempDir dir;
  std::filesystem::path folder = dir / "support";
  TokenStore store{folder / "tokens.json"};
  // The quotes inside the access token make the exact file comparison cover JSON escaping too.
  const TokenSet tokens{"access \"1\"", "refresh-1", "bearer", 1'714'557'600'123};

  // Another exception type passes through and fails the test by itself. ADD_FAILURE is used
  // because FAIL returns without a value and so cannot stand in a function that returns one; the
  // dummy error lets the caller run on.
  TokenStoreError loadFailure() {
    try {
      store.load();
    } catch (const TokenStoreError& error) {
      return error;
    }
    ADD_FAILURE() << "load did not fail";
    return TokenStoreError::corrupt("");
  }
};

TEST_F(TokenStoreTest, SavesTheExactFileAndReadsItBack) {
  store.save(tokens);
  EXPECT_EQ(readFile(store.url()), "{\n"
                                   "  \"access_token\": \"access \\\"1\\\"\",\n"
                                   "  \"refresh_token\": \"refresh-1\",\n"
                                   "  \"token_type\": \"bearer\",\n"
                                   "  \"obtained_at\": 1714557600123\n"
                                   "}");
  EXPECT_EQ(store.load(), tokens);
  // The skip comes after the content checks, so those still run on a volume without modes.
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  EXPECT_EQ(modeOf(store.url()), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(TokenStoreTest, SaveTightensAnExistingFolder) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  // The folder must exist with wider rights before the save; otherwise only the mode of a newly
  // created folder would be tested.
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  store.save(tokens);
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(TokenStoreTest, MissingFileMeansLoggedOut) {
  EXPECT_EQ(store.load(), std::nullopt);
  // Removing what is not there is no error, so a repeated logout is harmless.
  EXPECT_NO_THROW(store.remove());
}

TEST_F(TokenStoreTest, RemoveDeletesTheFile) {
  store.save(tokens);
  store.remove();
  EXPECT_FALSE(std::filesystem::exists(store.url()));
}

TEST_F(TokenStoreTest, ReadsWithExtraKeys) {
  std::filesystem::create_directories(folder);
  writeFile(
      store.url(),
      R"({"scope":"files","access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":5})");
  EXPECT_EQ(store.load(), (TokenSet{"a", "r", "bearer", 5}));
}

TEST_F(TokenStoreTest, RefusesCorruptFiles) {
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"access_token":"a","refresh_token":"r","obtained_at":5})",
       "token file is corrupt: missing field `token_type`"},
      {R"({"access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":1.5})",
       "token file is corrupt: "},
      {R"({"access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":"5"})",
       "token file is corrupt: invalid type"},
      {"not json", "token file is corrupt: invalid JSON"},
  };
  for (const auto& [content, text] : cases) {
    writeFile(store.url(), content);
    const auto error = loadFailure();
    EXPECT_EQ(error.kind(), TokenStoreError::Kind::corrupt) << content;
    // The expected texts are only beginnings: rfind with position 0 finds a match at the very
    // start or none at all.
    EXPECT_EQ(error.description().rfind(text, 0), 0u) << error.description();
  }
}

TEST_F(TokenStoreTest, UnreadableFileIsAFileSystemError) {
  // Makes a folder where the file should be. It exists, so this is not the logged-out case, and
  // reading it fails with EISDIR.
  std::filesystem::create_directories(store.url());
  const auto error = loadFailure();
  EXPECT_EQ(error.kind(), TokenStoreError::Kind::fileSystem);
  EXPECT_EQ(error.description(), FileSystemError("read", EISDIR).description());
}

TEST_F(TokenStoreTest, AFileInThePlaceOfTheFolderMeansLoggedOut) {
  // With a file as its parent, the path cannot exist. This counts as a missing token file and not
  // as a read error.
  writeFile(folder, "");
  EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(TokenStoreTest, AFileThatCannotBeOpenedIsAReadError) {
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  std::filesystem::create_directories(folder);
  // The target is a bare file name, resolved next to the link, so it leads back to itself and
  // opening ends in ELOOP. The error still names the step "read".
  std::filesystem::create_symlink(store.url().filename(), store.url()); // a link to itself
  const auto error = loadFailure();
  EXPECT_EQ(error.kind(), TokenStoreError::Kind::fileSystem);
  EXPECT_EQ(error.detail(), "read");
  EXPECT_EQ(error.description(), FileSystemError("read", ELOOP).description());
}

TEST_F(TokenStoreTest, SaveFailuresNameTheSystemCall) {
  // The folder's place is taken by a file.
  writeFile(folder, "");
  try {
    store.save(tokens);
    FAIL() << "save did not fail";
  } catch (const TokenStoreError& error) {
    EXPECT_EQ(error.kind(), TokenStoreError::Kind::fileSystem);
    EXPECT_EQ(error.detail(), "mkdir");
    // The code is taken from the error itself, so the check pins the wording and the step but not
    // a particular errno.
    EXPECT_EQ(error.description(), FileSystemError("mkdir", error.code()).description());
  }
}

TEST_F(TokenStoreTest, FailedWriteIsAFileSystemErrorAndLeavesThePlaceAlone) {
  // A folder in the file's place makes the final rename fail.
  std::filesystem::create_directories(store.url() / "inside");
  try {
    store.save(tokens);
    FAIL() << "save did not fail";
  } catch (const TokenStoreError& error) {
    EXPECT_EQ(error.kind(), TokenStoreError::Kind::fileSystem);
    EXPECT_EQ(error.description(), FileSystemError(error.detail(), error.code()).description());
  }
  // The folder that blocked the save must survive with its content: a failed save may not clear
  // the place to make room.
  EXPECT_TRUE(std::filesystem::is_directory(store.url() / "inside"));
}

// The service spends the old refresh token when it answers a refresh, so
// tokens the file cannot take must not be lost with the job that got them.
TEST_F(TokenStoreTest, RefreshedTokensTheFileCannotTakeStandInForTheOnesTheyReplaced) {
  const TokenSet second{"access-2", "refresh-2", "bearer", 2};
  const TokenSet third{"access-3", "refresh-3", "bearer", 3};
  store.save(tokens);
  {
    // Writes fail only while this object lives, so the end of the block is the moment the disk has
    // room again.
    test::FilesCannotGrow diskFull;
    // The second argument names the tokens being replaced. The save throws, yet the new tokens are
    // kept, and load prefers them to the older ones in the file.
    EXPECT_THROW(store.saveRefreshed(second, tokens), TokenStoreError);
    EXPECT_EQ(store.load(), second) << "answered while the file still holds the old ones";
    EXPECT_FALSE(store.saveKept());
    // The file still holds the first tokens, not the ones named as replaced here. The kept tokens
    // have to count as the current ones, or this second refresh would be lost.
    EXPECT_THROW(store.saveRefreshed(third, second), TokenStoreError) << "a refresh of the kept tokens";
    // A separate store object sees the kept tokens, so they are shared by file and not held in one
    // object; "support/./tokens.json" must lead to the same entry.
    EXPECT_EQ(TokenStore(folder / "." / "tokens.json").load(), third) << "the same file, spelled otherwise";
  }
  EXPECT_NE(readFile(store.url()).find("refresh-1"), std::string::npos) << "nothing was written meanwhile";
  EXPECT_TRUE(store.saveKept());
  EXPECT_NE(readFile(store.url()).find("refresh-3"), std::string::npos);
  EXPECT_EQ(store.load(), third);

  // A load writes them as well.
  std::filesystem::remove(store.url());
  store.save(tokens);
  {
    test::FilesCannotGrow diskFull;
    EXPECT_THROW(store.saveRefreshed(second, tokens), TokenStoreError);
  }
  EXPECT_EQ(store.load(), second);
  EXPECT_NE(readFile(store.url()).find("refresh-2"), std::string::npos);
}

// A logout or a new login that came meanwhile ends the kept tokens: they are
// never written over what the file holds now, nor where it was deleted.
TEST_F(TokenStoreTest, KeptTokensEndWhenTheFileChangedMeanwhile) {
  const TokenSet refreshed{"access-2", "refresh-2", "bearer", 2};
  const TokenSet otherLogin{"a9", "r9", "bearer", 9};
  // The change runs between the failed save and the retry; the expected value is what load must
  // give afterwards, with none for logged out.
  struct Case {
    std::string name;
    std::function<void(const TokenStore&)> change;
    std::optional<TokenSet> expected;
  };
  const std::vector<Case> cases{
      {"logout", [](const TokenStore& store) { TokenStore(store.url()).remove(); }, std::nullopt},
      {"deleted by hand", [](const TokenStore& store) { std::filesystem::remove(store.url()); },
       std::nullopt},
      {"another login",
       [](const TokenStore& store) {
         writeFile(store.url(),
                   R"({"access_token":"a9","refresh_token":"r9","token_type":"bearer","obtained_at":9})");
       },
       otherLogin},
  };
  for (const auto& c : cases) {
    // A folder per case keeps the file and any kept tokens of one case away from the next.
    const TokenStore caseStore(dir / c.name / "tokens.json");
    caseStore.save(tokens);
    {
      test::FilesCannotGrow diskFull;
      EXPECT_THROW(caseStore.saveRefreshed(refreshed, tokens), TokenStoreError);
    }
    c.change(caseStore);
    // True here means that nothing is left waiting, not that something was written.
    EXPECT_TRUE(caseStore.saveKept()) << c.name;
    EXPECT_EQ(caseStore.load(), c.expected) << c.name;
    // Checks the disk as well as the answer: after a deletion the retry must not bring the file
    // back.
    EXPECT_EQ(std::filesystem::exists(caseStore.url()), c.expected.has_value()) << c.name;
  }
}

} // namespace
} // namespace velmora
