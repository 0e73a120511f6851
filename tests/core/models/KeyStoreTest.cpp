#include "core/models/KeyStore.h"

#include "support/TempDir.h"
#include "support/ThrownBy.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using test::thrownBy;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 0777;
}

class KeyStoreTest : public ::testing::Test {
protected:
  test::TempDir dir;
  std::filesystem::path file = dir / "keys" / "elevenlabs.key";
  KeyStore store{file};
};

TEST_F(KeyStoreTest, FileContentsLoadAsTheirKeyOrFail) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> key;
    std::optional<KeyStoreError> error;
  };
  const std::vector<Case> cases{
      {"key and line feed", "sk_abc\n", "sk_abc", std::nullopt},
      {"CR LF", "sk_abc\r\n", "sk_abc", std::nullopt},
      {"surrounding spaces", "  sk_abc  ", "sk_abc", std::nullopt},
      {"empty", "", std::nullopt, KeyStoreError::invalidKey(APIKey::ParseError::Kind::empty)},
      {"white space only", " \n\t", std::nullopt, KeyStoreError::invalidKey(APIKey::ParseError::Kind::empty)},
      {"two words", "sk abc\n", std::nullopt,
       KeyStoreError::invalidKey(APIKey::ParseError::Kind::unexpectedCharacters)},
      {"not UTF-8", "sk\xff", std::nullopt, KeyStoreError::notText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file, c.bytes);
    if (c.key) {
      EXPECT_EQ(store.load(), APIKey::parse(*c.key));
    } else {
      EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.load(); }), *c.error);
    }
    EXPECT_EQ(test::readFile(file), c.bytes) << "a read never changes the file";
  }
  EXPECT_EQ(KeyStoreError::invalidKey(APIKey::ParseError::Kind::empty).description(), "the key is empty");
  EXPECT_EQ(KeyStoreError::notText().description(), "stream did not contain valid UTF-8");
}

TEST_F(KeyStoreTest, AMissingFileIsNoKeyAndAnUnreadableOneAnError) {
  EXPECT_EQ(store.load(), std::nullopt);
  std::filesystem::create_directories(file);
  EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.load(); }), KeyStoreError::io("read failed"));
}

TEST_F(KeyStoreTest, SavingWritesTheKeyAndOneLineFeedWithOwnerOnlyMode) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  test::writeFile(file, "old-key\n");
  std::filesystem::permissions(file, std::filesystem::perms(0644));

  store.save(APIKey::parse("sk_new_key"));

  EXPECT_EQ(test::readFile(file), "sk_new_key\n");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(store.load(), APIKey::parse("sk_new_key"));
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename(), "elevenlabs.key") << "no temporary file left behind";
}

TEST_F(KeyStoreTest, AFailedSaveLeavesWhatWasThereAndHidesTheKey) {
  // A folder in the file's place cannot be replaced by the final rename.
  test::writeFile(file / "kept", "x");
  const auto error = thrownBy<KeyStoreError>([&] { store.save(APIKey::parse("sk_secret_value")); });
  EXPECT_EQ(error.kind(), KeyStoreError::Kind::io);
  EXPECT_TRUE(error.description().starts_with("rename failed: ")) << error.description();
  EXPECT_EQ(error.description().find("sk_secret_value"), std::string::npos);
  EXPECT_EQ(test::readFile(file / "kept"), "x");
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename(), "elevenlabs.key") << "no temporary file left behind";
}

TEST_F(KeyStoreTest, RemovingTwiceReportsWhetherAFileWasThere) {
  store.save(APIKey::parse("sk_abc"));
  EXPECT_TRUE(store.remove());
  EXPECT_FALSE(store.remove());
  EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(KeyStoreTest, ItsTextNamesNoPath) {
  EXPECT_EQ(KeyStore::description(), "KeyStore");
  EXPECT_EQ(::testing::PrintToString(store), "KeyStore");
}

} // namespace
} // namespace velmora
