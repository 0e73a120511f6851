/*
 * Checks the file that holds the storage's key pair: how it is written, which variations are read
 * back, and which error each bad state gives. The fixture offers a store in a fresh temporary
 * folder, and the tests write the file directly to prepare input that save would not produce. A
 * missing file is an ordinary answer without a key, while bad content and file system failures
 * throw BucketKeyStoreError, whose text names the file but neither its folder nor the key.
 */
#include "core/bucket/BucketKeyStore.h"
#include "core/settings/Config.h"

#include "support/TempDir.h"

#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using ParseKind = S3Credentials::ParseError::Kind;

// The secret contains a slash and a plus, so a round trip also shows that these characters are
// accepted.
const S3Credentials pair("AKIDEXAMPLE", "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP");

class BucketKeyStoreTest : public testing::Test {
protected:
  // Turns the expected exception into a value to compare. If load succeeds, the test is already
  // marked as failed, and the error returned after that only satisfies the return type.
  BucketKeyStoreError loadError() {
    try {
      store.load();
    } catch (const BucketKeyStoreError& error) {
      return error;
    }
    ADD_FAILURE() << "the file was read";
    return BucketKeyStoreError::notText();
  }

  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  BucketKeyStore store{dir / "storage.key"};
};

TEST_F(BucketKeyStoreTest, ItLivesInTheApplicationSupportFolderAndNeverShowsMore) {
  const auto config = Config::defaults(dir / "home", dir / "support");
  EXPECT_EQ(BucketKeyStore(config).url(), dir / "support/storage.key");
  std::ostringstream printed;
  // GoogleTest calls PrintTo for its failure messages, so this output decides what a failed
  // comparison would reveal.
  PrintTo(store, &printed);
  EXPECT_EQ(printed.str(), "BucketKeyStore");
  EXPECT_EQ(BucketKeyStore::description(), "BucketKeyStore");
}

TEST_F(BucketKeyStoreTest, ASavedKeyIsTwoLinesWithSecretModeAndLoadsBack) {
  // An older file that others may read is put in place first, so the test shows that saving
  // replaces the text and does not inherit the wide mode.
  writeFile(store.url(), "old\nkey\n");
  ::chmod(store.url().c_str(), 0644);

  store.save(pair);

  EXPECT_EQ(readFile(store.url()), "AKIDEXAMPLE\nwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP\n");
  struct stat info {};
  ASSERT_EQ(::stat(store.url().c_str(), &info), 0);
  // Some volumes cannot store permission bits, so the mode is compared only where they are kept.
  // The mask removes the file type and leaves the permission and special bits.
  if (test::volumeKeepsModes(store.url().parent_path())) {
    EXPECT_EQ(info.st_mode & 07777, 0600);
  }
  EXPECT_EQ(store.load(), pair);
}

TEST_F(BucketKeyStoreTest, ReadingForgivesLineBreaksBlankLinesAndSurroundingWhiteSpace) {
  // Besides line feeds, the break may be a carriage return, a vertical tab, a form feed or one of
  // the Unicode separators. Empty lines are skipped wherever they stand, and white space around
  // each part is cut off.
  for (const std::string text : {
           "AKIDEXAMPLE\nwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP",
           "AKIDEXAMPLE\r\nwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP\r\n",
           "\n\nAKIDEXAMPLE\n\n\nwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP\n\n",
           "  AKIDEXAMPLE\t\nwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP  \n",
           "AKIDEXAMPLE\rwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP",
           "AKIDEXAMPLE\vwJuaoMHzmHKAO/D6ANUZS+yTwIjjVP\f",
           "AKIDEXAMPLE\u0085wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP",
           "AKIDEXAMPLE\u2028wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP\u2029",
       }) {
    SCOPED_TRACE(testing::PrintToString(text));
    writeFile(store.url(), text);
    EXPECT_EQ(store.load(), pair);
  }
}

TEST_F(BucketKeyStoreTest, AFileThatIsNotTheKeyIsRefusedWithItsReasonAndKept) {
  struct Case {
    std::string text;
    BucketKeyStoreError error;
  };
  const auto notText = BucketKeyStoreError::notText();
  const auto empty = BucketKeyStoreError::invalidKey(ParseKind::empty);
  const auto unexpected = BucketKeyStoreError::invalidKey(ParseKind::unexpectedCharacters);
  // A line of blanks still counts as a line, unlike an empty one. Between two parts it makes three
  // lines, so the file is not two lines of text; as the second line it leaves two, and that part
  // is then found empty. Bytes that are not UTF-8 also count as no text, while 513 characters
  // break the rule for a part.
  const Case cases[] = {
      {"", notText},
      {"AKIDEXAMPLE\n", notText},
      {"AKIDEXAMPLE\nsecret\nthird\n", notText},
      {"AKIDEXAMPLE\n   \nsecret\n", notText},
      {std::string("AKID\xff\xfe\nsecret\n"), notText},
      {"AKIDEXAMPLE\n  \t \n", empty},
      {"AKID EXAMPLE\nsecret\n", unexpected},
      {"AKIDEXAMPLE\nsec\tret\n", unexpected},
      {"AKIDEXAMPLE\nsecr\u00e9t\n", unexpected},
      {"AKIDEXAMPLE\n" + std::string(513, 's') + "\n", unexpected},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    writeFile(store.url(), text);
    EXPECT_EQ(loadError(), error);
    // A refused file must stay as it was, so the user can still look at it or repair it.
    EXPECT_EQ(readFile(store.url()), text);
  }
  EXPECT_EQ(notText.description(), "storage.key: not two lines of text");
  EXPECT_EQ(empty.description(), "storage.key: the access key is empty");
  EXPECT_EQ(unexpected.description(), "storage.key: the access key contains unexpected characters");
}

TEST_F(BucketKeyStoreTest, APartOfTheLongestLengthIsAKey) {
  // The longest part allowed has 512 characters; the table above refuses 513.
  writeFile(store.url(), "AKIDEXAMPLE\n" + std::string(512, 's') + "\n");
  EXPECT_EQ(store.load(), S3Credentials("AKIDEXAMPLE", std::string(512, 's')));
}

TEST_F(BucketKeyStoreTest, WithoutAFileThereIsNoKeyAndNothingToRemove) {
  EXPECT_EQ(store.load(), std::nullopt);
  // The result tells whether a file was removed, so removing twice is no error and gives false the
  // second time.
  EXPECT_FALSE(store.remove());

  store.save(pair);
  EXPECT_TRUE(store.remove());
  EXPECT_FALSE(std::filesystem::exists(store.url()));
  EXPECT_FALSE(store.remove());
  EXPECT_EQ(store.load(), std::nullopt);
}

// A folder in the file's place fails every operation as root too.
TEST_F(BucketKeyStoreTest, FailuresOfTheFileSystemAreIoErrorsThatKeepNoPath) {
  // The inner folder keeps the outer one from being empty, and finding it at the end proves that
  // no failed operation cleared the way.
  std::filesystem::create_directories(store.url() / "inside");

  EXPECT_EQ(loadError(), BucketKeyStoreError::io("read failed"));
  EXPECT_EQ(loadError().description(), "storage.key: read failed");

  try {
    store.save(pair);
    ADD_FAILURE() << "saved over a folder";
  } catch (const BucketKeyStoreError& error) {
    EXPECT_EQ(error.kind(), BucketKeyStoreError::Kind::io);
    // Only the start is compared, because the reason after it comes from the system. That saving
    // fails at the rename shows that the key is first written under another name and then moved
    // into place.
    EXPECT_TRUE(error.description().starts_with("storage.key: rename failed: ")) << error.description();
  }
  try {
    store.remove();
    ADD_FAILURE() << "removed a folder";
  } catch (const BucketKeyStoreError& error) {
    EXPECT_EQ(error.kind(), BucketKeyStoreError::Kind::io);
    EXPECT_TRUE(error.description().starts_with("storage.key: unlink failed: ")) << error.description();
  }
  EXPECT_TRUE(std::filesystem::is_directory(store.url() / "inside"));
}

TEST_F(BucketKeyStoreTest, AFolderThatCannotBeMadeFailsTheSaveWithoutItsReason) {
  // An ordinary file stands where a parent folder would be needed, so the folder for the key
  // cannot be created. The whole error is compared here, since it carries no reason from the
  // system.
  writeFile(dir / "file", "");
  try {
    BucketKeyStore(dir / "file/support/storage.key").save(pair);
    ADD_FAILURE() << "saved under a file";
  } catch (const BucketKeyStoreError& error) {
    EXPECT_EQ(error, BucketKeyStoreError::io("write failed"));
  }
}

} // namespace
} // namespace velmora
