#include "core/plaud/TokenStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class TokenStoreTest : public ::testing::Test {
protected:
  TempDir dir;
  std::filesystem::path folder = dir / "support";
  TokenStore store{folder / "tokens.json"};
  const TokenSet tokens{"access \"1\"", "refresh-1", "bearer", 1'714'557'600'123};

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
  EXPECT_EQ(modeOf(store.url()), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(store.load(), tokens);
}

TEST_F(TokenStoreTest, SaveTightensAnExistingFolder) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  store.save(tokens);
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(TokenStoreTest, MissingFileMeansLoggedOut) {
  EXPECT_EQ(store.load(), std::nullopt);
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
    EXPECT_EQ(error.description().rfind(text, 0), 0u) << error.description();
  }
}

TEST_F(TokenStoreTest, UnreadableFileIsAFileSystemError) {
  std::filesystem::create_directories(store.url());
  const auto error = loadFailure();
  EXPECT_EQ(error.kind(), TokenStoreError::Kind::fileSystem);
  EXPECT_EQ(error.description(), FileSystemError("read", EISDIR).description());
}

TEST_F(TokenStoreTest, AFileInThePlaceOfTheFolderMeansLoggedOut) {
  writeFile(folder, "");
  EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(TokenStoreTest, AFileThatCannotBeOpenedIsAReadError) {
  std::filesystem::create_directories(folder);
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
  EXPECT_TRUE(std::filesystem::is_directory(store.url() / "inside"));
}

} // namespace
} // namespace velmora
