/*
 * Checks where API keys are kept and which one is used: each hosted provider has a key file in the
 * support folder, and an environment key can take the place of the ElevenLabs one. Keys are
 * trimmed and checked when parsed, both before saving and after reading, and a failure names the
 * file concerned. load() prefers the environment while loadFile() reads the file regardless. The
 * two stores of the fixture share one folder and differ only in that override, so what one saves
 * the other can read.
 */
#include "core/models/ModelKeyStore.h"

#include "core/settings/Config.h"
#include "support/TempDir.h"
#include "support/ThrownBy.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using test::readFile;
using test::thrownBy;
using test::writeFile;

class ModelKeyStoreTest : public testing::Test {
protected:
  // The order of these members matters, as they are initialised from top to bottom: the folder
  // path needs dir, and withEnvironment needs environmentKey. The support folder is only named
  // here, not created.
  test::TempDir dir;
  std::filesystem::path support = dir / "support";
  APIKey environmentKey = APIKey::parse("xi-from-environment");
  ModelKeyStore store{support, std::nullopt};
  ModelKeyStore withEnvironment{support, environmentKey};
};

TEST_F(ModelKeyStoreTest, EachHostedProviderHasItsFile) {
  EXPECT_EQ(store.url(ModelProvider::openai), support / "openai.key");
  EXPECT_EQ(store.url(ModelProvider::elevenlabs), support / "elevenlabs.key");
  EXPECT_EQ(store.url(ModelProvider::local), std::nullopt);

  auto config = Config::defaults(dir / "home", support);
  config.elevenLabsEnvKey = environmentKey;
  // A store built from a configuration takes both its folder and its environment override from
  // there.
  EXPECT_EQ(ModelKeyStore(config).url(ModelProvider::anthropic), config.paths.appSupport / "anthropic.key");
  // The description tells whether there is an override but does not show the key.
  EXPECT_EQ(ModelKeyStore(config).description(), "ModelKeyStore(ElevenLabs environment override: true)");
  EXPECT_EQ(store.description(), "ModelKeyStore(ElevenLabs environment override: false)");
}

TEST_F(ModelKeyStoreTest, SavingWritesTheKeyAndOneLineFeedForTheOwnerOnly) {
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  store.save(APIKey::parse("sk-first"), ModelProvider::openai);
  // The second save replaces the first instead of adding a line. The outer spaces and the line
  // feed go when the key is parsed, and saving writes a single line feed after it.
  store.save(APIKey::parse("  sk-second\n"), ModelProvider::openai);
  EXPECT_EQ(readFile(support / "openai.key"), "sk-second\n");
  struct stat status {};
  ASSERT_EQ(::stat((support / "openai.key").c_str(), &status), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds; 0600 is
  // read and write for the owner.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(store.load(ModelProvider::openai), (StoredKey{APIKey::parse("sk-second"), KeySource::file}));
}

TEST_F(ModelKeyStoreTest, FilesThatHoldNoUsableKeyNameTheFile) {
  struct Case {
    std::string bytes;
    std::optional<std::string> key;
    std::string description;
  };
  // White space around a key is dropped, but inside it a space or line feed makes the key
  // unusable. A text of 513 characters is too long. "sk-\xC3\xA9" is valid UTF-8 with a character
  // that keys may not have, whereas \xFF cannot occur in UTF-8, so the two get different messages.
  const std::vector<Case> cases{
      {"sk-abc\n", "sk-abc", ""},
      {"sk-abc", "sk-abc", ""},
      {" \n\t", std::nullopt, "openai.key: the key is empty"},
      {"sk abc\n", std::nullopt, "openai.key: the key contains unexpected characters"},
      {"sk-abc\nsecond\n", std::nullopt, "openai.key: the key contains unexpected characters"},
      {std::string(513, 'k'), std::nullopt, "openai.key: the key contains unexpected characters"},
      {"sk-\xC3\xA9", std::nullopt, "openai.key: the key contains unexpected characters"},
      {"sk-\xFF", std::nullopt, "openai.key: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each case overwrites the same file, so the rows do not depend on one another.
    writeFile(support / "openai.key", c.bytes);
    if (c.key) {
      EXPECT_EQ(store.loadFile(ModelProvider::openai), APIKey::parse(*c.key));
      continue;
    }
    const auto error = thrownBy<ModelKeyStoreError>([&] { store.load(ModelProvider::openai); });
    EXPECT_EQ(error.description(), c.description);
    EXPECT_EQ(error.file(), "openai.key");
  }
}

TEST_F(ModelKeyStoreTest, TheEnvironmentKeyTakesThePlaceOfTheElevenLabsFile) {
  // The spaces make this content unusable as a key. load() must succeed all the same, which shows
  // that the override wins before a bad file can cause an error.
  writeFile(support / "elevenlabs.key", "not a key\n");
  EXPECT_EQ(withEnvironment.load(ModelProvider::elevenlabs),
            (StoredKey{environmentKey, KeySource::environment}));
  EXPECT_EQ(thrownBy<ModelKeyStoreError>([&] { withEnvironment.loadFile(ModelProvider::elevenlabs); }).kind(),
            ModelKeyStoreError::Kind::invalidKey);

  // Saving still writes the file; loading still prefers the environment.
  withEnvironment.save(APIKey::parse("xi-saved"), ModelProvider::elevenlabs);
  EXPECT_EQ(readFile(support / "elevenlabs.key"), "xi-saved\n");
  EXPECT_EQ(withEnvironment.load(ModelProvider::elevenlabs)->source, KeySource::environment);
  EXPECT_EQ(withEnvironment.load(ModelProvider::openai), std::nullopt) << "only ElevenLabs is overridden";
  EXPECT_EQ(description(KeySource::environment), "ELEVEN_LABS_API_KEY environment variable");
  EXPECT_EQ(description(KeySource::file), "key file");
}

TEST_F(ModelKeyStoreTest, TheLocalServerHasNoKey) {
  // Saving for the local provider is an error, while removing and loading simply report that there
  // is nothing.
  const auto error =
      thrownBy<ModelKeyStoreError>([&] { store.save(APIKey::parse("sk"), ModelProvider::local); });
  EXPECT_EQ(error.kind(), ModelKeyStoreError::Kind::notNeeded);
  EXPECT_EQ(error.description(), "Local takes no API key");
  EXPECT_FALSE(store.remove(ModelProvider::local));
  EXPECT_EQ(store.load(ModelProvider::local), std::nullopt);
  // None of the three calls may leave the folder behind, since no key was written.
  EXPECT_FALSE(std::filesystem::exists(support));
}

TEST_F(ModelKeyStoreTest, RemovingTellsWhetherThereWasAFile) {
  store.save(APIKey::parse("sk-or"), ModelProvider::openrouter);
  EXPECT_TRUE(store.remove(ModelProvider::openrouter));
  EXPECT_FALSE(store.remove(ModelProvider::openrouter));
  EXPECT_EQ(store.load(ModelProvider::openrouter), std::nullopt);
}

TEST_F(ModelKeyStoreTest, FailuresToWriteOrDeleteAreIOErrors) {
  // A plain file stands where the support folder should be, so no key file can be created under
  // it.
  writeFile(dir / "blocker", "a file where the folder should be");
  const ModelKeyStore blocked(dir / "blocker", std::nullopt);
  auto error =
      thrownBy<ModelKeyStoreError>([&] { blocked.save(APIKey::parse("sk-x"), ModelProvider::anthropic); });
  EXPECT_EQ(error.description(), "anthropic.key: read or write failed");
  // A folder that is not empty takes the key file's name. Unlike a missing file, which makes
  // remove() return false, this is a failure and has to throw.
  std::filesystem::create_directories(support / "openai.key" / "inside");
  error = thrownBy<ModelKeyStoreError>([&] { store.remove(ModelProvider::openai); });
  EXPECT_EQ(error, ModelKeyStoreError::io("openai.key"));
}

TEST_F(ModelKeyStoreTest, ProvidersWithAUsableKeyInCaseOrder) {
  // OpenRouter is saved first but listed last, so the result follows the order of the providers
  // and not that of saving.
  store.save(APIKey::parse("sk-or"), ModelProvider::openrouter);
  store.save(APIKey::parse("sk-ant"), ModelProvider::anthropic);
  // The space makes this key unusable. Its provider is left out of the list, and the error does
  // not stop the others from being found.
  writeFile(support / "openai.key", "two words");
  EXPECT_EQ(store.providersWithKey(),
            (std::vector<ModelProvider>{ModelProvider::anthropic, ModelProvider::openrouter}));
  // ElevenLabs has no file in this test; the environment key alone puts it in the list.
  EXPECT_EQ(withEnvironment.providersWithKey(),
            (std::vector<ModelProvider>{ModelProvider::elevenlabs, ModelProvider::anthropic,
                                        ModelProvider::openrouter}));
}

} // namespace
} // namespace velmora
