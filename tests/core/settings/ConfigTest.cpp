/*
 * Checks how a configuration is put together from a home folder, an environment map and a settings
 * file, and which source wins when several give the same value. Each test passes its own map
 * instead of touching the process environment, so cases cannot leak into one another. Load is
 * strict and throws a SettingsError at the first fault, while fallback gives a usable
 * configuration where load would refuse. Applying new settings to a loaded configuration goes
 * through the same validation, and the derived values (API bases, server addresses, storage place)
 * are worked out from the result.
 */
#include "core/settings/Config.h"
#include "core/settings/SettingsError.h"
#include "core/settings/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using enum ModelProvider;
using test::TempDir;
using test::writeFile;

// A home folder of its own for each test, so nothing of the real user is read.
class ConfigTest : public ::testing::Test {
protected:
  // Must stay declared before home: members are initialised in order of declaration, and home is
  // made from this folder's path.
  TempDir dir;
  std::filesystem::path home = dir.path();

  // Without a file argument the settings file comes from VELMORA_CONFIG or, failing that, from the
  // application support folder.
  Config load(const Environment& environment,
              const std::optional<std::filesystem::path>& file = std::nullopt) {
    return Config::load(home, environment, file);
  }
  // Returns a copy of the error so a test can compare it as a value. If loading succeeds, the test
  // is marked as failed and a placeholder comes back, so the caller's comparison still has
  // something to work on. An exception of another type passes through and fails the test by
  // itself.
  SettingsError loadError(const Environment& environment) {
    try {
      load(environment);
    } catch (const SettingsError& error) {
      return error;
    }
    ADD_FAILURE() << "loaded";
    return SettingsError::invalid("");
  }
  void writeSettings(const std::filesystem::path& file, std::string_view json) { writeFile(file, json); }
};

TEST_F(ConfigTest, WithoutASettingsFileTheDefaultsApply) {
  auto config = load({});
  EXPECT_FALSE(config.settingsFileFound);
  EXPECT_EQ(config.settings, Settings());
  EXPECT_EQ(config.paths.userHome, home);
  EXPECT_EQ(config.paths.appSupport, home / ".local/share/velmora");
  EXPECT_EQ(config.paths.settingsFile, home / ".local/share/velmora/settings.json");
  EXPECT_EQ(config.paths.archive, home / "Velmora");
  EXPECT_EQ(config.apiBase, Defaults::apiBase);
  EXPECT_EQ(config.authURL, Defaults::authURL);
  EXPECT_EQ(config.clientID, Defaults::clientID);
  EXPECT_EQ(config.updateBase, Defaults::updateBase);
  EXPECT_FALSE(config.elevenLabsEnvKey);
  EXPECT_TRUE(config.modelAPIBaseOverrides.empty());
  EXPECT_FALSE(config.storageEndpointOverride);
  EXPECT_EQ(config, Config::defaults(home));
}

TEST_F(ConfigTest, ApplicationSupportFolder) {
  // The base folder gets "velmora" appended. A relative path is ignored and the default under the
  // home folder is used.
  auto xdg = load({{"XDG_DATA_HOME", "/data"}});
  EXPECT_EQ(xdg.paths.appSupport, "/data/velmora");
  EXPECT_EQ(load({{"XDG_DATA_HOME", "relative"}}).paths.appSupport, home / ".local/share/velmora");

  // VELMORA_HOME beats XDG_DATA_HOME and is the folder itself, with nothing appended.
  auto moved = load({{"VELMORA_HOME", (dir / "support").string()}, {"XDG_DATA_HOME", "/data"}});
  const auto& paths = moved.paths;
  EXPECT_EQ(paths.appSupport, dir / "support");
  EXPECT_EQ(paths.settingsFile, dir / "support/settings.json");
  EXPECT_EQ(paths.state(), dir / "support/state.json");
  EXPECT_EQ(paths.tokens(), dir / "support/tokens.json");
  EXPECT_EQ(paths.storageKey(), dir / "support/storage.key");
  EXPECT_EQ(paths.storageState(), dir / "support/storage-state.json");
  EXPECT_EQ(paths.storageTemporary(), dir / "support/storage.tmp");
  EXPECT_EQ(paths.syncLock(), dir / "support/sync.lock");
  EXPECT_EQ(paths.updateState(), dir / "support/update.json");
  EXPECT_EQ(paths.models(), dir / "support/models");
  EXPECT_EQ(paths.modelKey(openai), dir / "support/openai.key");
  EXPECT_EQ(paths.modelKey(elevenlabs), dir / "support/elevenlabs.key");
  // The local provider has no key file, so there is no path to give.
  EXPECT_EQ(paths.modelKey(local), std::nullopt);
  EXPECT_EQ(paths.archive, home / "Velmora") << "the archive follows data_dir alone";
}

TEST_F(ConfigTest, SettingsFileIsFoundInTheApplicationSupportFolder) {
  // The tilde stands for the home passed to load, so the archive lands in the test's folder.
  writeSettings(home / ".local/share/velmora/settings.json",
                R"({"data_dir": "~/Elsewhere", "interval_minutes": 30})");
  auto config = load({});
  EXPECT_TRUE(config.settingsFileFound);
  EXPECT_EQ(config.intervalMinutes(), 30);
  EXPECT_EQ(config.paths.archive, home / "Elsewhere");
}

TEST_F(ConfigTest, NamedSettingsFiles) {
  writeSettings(dir / "env.json", R"({"interval_minutes": 20})");
  writeSettings(dir / "explicit.json", R"({"interval_minutes": 40})");
  EXPECT_EQ(load({{"VELMORA_CONFIG", (dir / "env.json").string()}}).intervalMinutes(), 20);
  // A file passed as an argument beats the one named in the environment: 40 is read, not 20.
  auto config = load({{"VELMORA_CONFIG", (dir / "env.json").string()}}, dir / "explicit.json");
  EXPECT_EQ(config.intervalMinutes(), 40);
  EXPECT_EQ(config.paths.settingsFile, dir / "explicit.json");
  // An empty variable counts as unset. The search falls back to the default place, where a missing
  // file is no error.
  EXPECT_FALSE(load({{"VELMORA_CONFIG", ""}}).settingsFileFound);

  // A file that was named must exist, unlike the default one.
  auto missing = (dir / "missing.json").string();
  EXPECT_EQ(loadError({{"VELMORA_CONFIG", missing}}), SettingsError::unreadable(missing, "not found"));
}

// Starts with four faults at once and removes them one by one, so each check shows which fault is
// reported next: the ElevenLabs key, the update base, the storage endpoint, and only then the
// values in the settings file. Changing the order of the steps in load changes which message the
// user sees first.
TEST_F(ConfigTest, FailuresComeInStepOrder) {
  auto file = dir / "settings.json";
  writeSettings(file, R"({"interval_minutes": 0})");
  Environment environment{{"VELMORA_CONFIG", file.string()},
                          {"ELEVEN_LABS_API_KEY", "  "},
                          {"VELMORA_UPDATE_BASE", "nope"},
                          {"VELMORA_S3_ENDPOINT", "http://s3.test"}};
  EXPECT_EQ(loadError(environment),
            SettingsError::invalidEnvironment("ELEVEN_LABS_API_KEY: the key is empty"));
  // The hexadecimal escape ends before "y", which is no hex digit, so the key is three characters
  // with a control character in the middle.
  environment["ELEVEN_LABS_API_KEY"] = "k\x01y";
  EXPECT_EQ(loadError(environment),
            SettingsError::invalidEnvironment("ELEVEN_LABS_API_KEY: the key contains unexpected characters"));
  environment.erase("ELEVEN_LABS_API_KEY");
  EXPECT_EQ(loadError(environment),
            SettingsError::invalidEnvironment("VELMORA_UPDATE_BASE must be an http or https URL"));
  environment.erase("VELMORA_UPDATE_BASE");
  EXPECT_EQ(loadError(environment),
            SettingsError::invalidEnvironment(
                "VELMORA_S3_ENDPOINT must be an https URL (http only for localhost)"));
  environment.erase("VELMORA_S3_ENDPOINT");
  EXPECT_EQ(loadError(environment), SettingsError::invalid("interval_minutes must be at least 1"));

  // Text that is not JSON gives a different kind of error from a well-formed file with a value out
  // of range.
  writeSettings(file, "{");
  EXPECT_EQ(loadError(environment).kind(), SettingsError::Kind::invalidFile);
}

TEST_F(ConfigTest, EnvironmentOverrides) {
  // The bases lose their trailing slashes and the key its surrounding whitespace. For the model
  // bases an empty variable sets no override, so local is absent from the map, but "///" is not
  // empty: it is trimmed to "" and stays as an override for anthropic.
  auto config = load({{"VELMORA_API_BASE", "https://plaud.test/api//"},
                      {"VELMORA_AUTH_URL", "https://auth.test/login/"},
                      {"VELMORA_CLIENT_ID", "client_x"},
                      {"ELEVEN_LABS_API_KEY", " sk_test \n"},
                      {"VELMORA_OPENAI_API_BASE", "http://127.0.0.1:9/v1/"},
                      {"VELMORA_ANTHROPIC_API_BASE", "///"},
                      {"VELMORA_LOCAL_API_BASE", ""},
                      {"VELMORA_UPDATE_BASE", "http://127.0.0.1:8/updates/"},
                      {"VELMORA_S3_ENDPOINT", "http://localhost:7480/"}});
  EXPECT_EQ(config.apiBase, "https://plaud.test/api");
  EXPECT_EQ(config.authURL, "https://auth.test/login/") << "taken unchanged";
  EXPECT_EQ(config.clientID, "client_x");
  ASSERT_TRUE(config.elevenLabsEnvKey);
  EXPECT_EQ(config.elevenLabsEnvKey->expose(), "sk_test");
  EXPECT_EQ(config.modelAPIBaseOverrides,
            (std::map<ModelProvider, std::string>{{anthropic, ""}, {openai, "http://127.0.0.1:9/v1"}}));
  EXPECT_EQ(config.updateBase, "http://127.0.0.1:8/updates");
  // The override is kept as written, and the slash goes only when storageEndpoint() is asked.
  // Plain http passes here because the host is localhost.
  EXPECT_EQ(config.storageEndpointOverride, "http://localhost:7480/");
  EXPECT_EQ(config.storageEndpoint(), "http://localhost:7480");
}

TEST_F(ConfigTest, SettingsApiBaseIsTrimmedToo) {
  writeSettings(home / ".local/share/velmora/settings.json", R"({"api_base": "https://plaud.test/x///"})");
  EXPECT_EQ(load({}).apiBase, "https://plaud.test/x");
}

TEST_F(ConfigTest, StorageValues) {
  auto config = load({});
  config.settings.storage.endpoint = "https://S3.test/";
  config.settings.storage.bucket = "bucket";
  config.settings.storage.prefix = "velmora/";
  // Only the slash is trimmed here and the capital S stays. Lower-casing the host is left to
  // BucketPlace, which is why the next check still finds the places equal.
  EXPECT_EQ(config.storageEndpoint(), "https://S3.test");
  EXPECT_EQ(config.storagePlace(), BucketPlace("https://s3.test", "bucket", "velmora/"));
  // The override replaces the endpoint alone; bucket and prefix still come from the settings.
  config.storageEndpointOverride = "https://other.test";
  EXPECT_EQ(config.storagePlace(), BucketPlace("https://other.test", "bucket", "velmora/"));
}

TEST_F(ConfigTest, ArchiveProtectedLocation) {
  auto config = load({});
  EXPECT_EQ(config.archiveProtectedLocation(), std::nullopt);
  Settings settings;
  // The default archive, directly under the home folder, is in no protected location. This one
  // expands to a path below Documents, and that folder's name is the answer.
  settings.dataDir = "~/Documents/Velmora";
  EXPECT_EQ(config.applying(settings, {}).archiveProtectedLocation(), "Documents");
}

TEST_F(ConfigTest, ApplyingNewSettings) {
  Environment environment{{"VELMORA_API_BASE", "https://env.test/"}};
  auto config = load(environment);
  Settings settings;
  settings.apiBase = "https://new.test//";
  settings.dataDir = "/srv/archive";

  // The environment has to be passed again, because it decides the API base anew: with it the
  // variable still beats the new settings, and with an empty map the value from the settings comes
  // through.
  auto pinned = config.applying(settings, environment);
  EXPECT_EQ(pinned.apiBase, "https://env.test");
  EXPECT_EQ(pinned.settings, settings);
  EXPECT_EQ(pinned.paths.archive, "/srv/archive");
  EXPECT_EQ(pinned.paths.settingsFile, config.paths.settingsFile);
  EXPECT_EQ(config.applying(settings, {}).apiBase, "https://new.test");

  // Zero is below the minimum of 1, so applying refuses it just as load does.
  settings.intervalMinutes = 0;
  EXPECT_THROW(config.applying(settings, {}), SettingsError);
}

TEST_F(ConfigTest, ModelApiBases) {
  auto config = load({{"VELMORA_OPENAI_API_BASE", "http://127.0.0.1:9/v1/"},
                      {"VELMORA_OPENROUTER_API_BASE", "https://router.test/v1/v1"}});
  EXPECT_EQ(config.modelAPIBase(openai), "http://127.0.0.1:9");
  EXPECT_EQ(config.modelAPIBase(openrouter), "https://router.test/v1") << "only one /v1 goes";
  EXPECT_EQ(config.modelAPIBase(anthropic), "https://api.anthropic.com");
  EXPECT_EQ(config.modelAPIBase(local), "http://localhost:1234");
  config.settings.processing.localBase = "http://box.lan:8080/v1/";
  EXPECT_EQ(config.modelAPIBase(local), "http://box.lan:8080");

  // The address is the host, with the port only where the base names one.
  EXPECT_EQ(config.modelServerAddress(local), "box.lan:8080");
  EXPECT_EQ(config.modelServerAddress(anthropic), "api.anthropic.com");
  EXPECT_EQ(config.modelServerAddress(openai), "127.0.0.1:9");
  // A base without a host, whether free text or a bare path, gives a dash instead of an error.
  config.modelAPIBaseOverrides[openai] = "no host here";
  EXPECT_EQ(config.modelServerAddress(openai), "-");
  config.modelAPIBaseOverrides[openai] = "/just/a/path";
  EXPECT_EQ(config.modelServerAddress(openai), "-");
}

TEST_F(ConfigTest, StaleModelLists) {
  auto before = load({{"VELMORA_OPENAI_API_BASE", "https://o.test/v1/"}});
  auto after = load({{"VELMORA_OPENAI_API_BASE", "https://o.test"}});
  EXPECT_TRUE(after.modelListsInvalidated(before).empty());

  Settings settings;
  settings.processing.localBase = "http://127.0.0.1:5000";
  // Applying keeps the model overrides of the earlier load even with an empty environment. Were
  // they dropped, openai would go back to its built-in base and appear in this set too.
  EXPECT_EQ(before.applying(settings, {}).modelListsInvalidated(before), std::set{local});

  // The override hides the changed localBase, so the base in use stays the same and no list goes
  // stale.
  auto pinned = load({{"VELMORA_LOCAL_API_BASE", "http://127.0.0.1:7000"}});
  EXPECT_TRUE(pinned.applying(settings, {}).modelListsInvalidated(pinned).empty());

  after.modelAPIBaseOverrides[anthropic] = "https://a.test";
  EXPECT_EQ(after.modelListsInvalidated(before), std::set{anthropic});
}

TEST_F(ConfigTest, FallbackHonoursOnlyTheFolderAndAValidUpdateBase) {
  writeSettings(home / ".local/share/velmora/settings.json", "not json");
  Environment environment{{"VELMORA_HOME", "/support"},
                          {"VELMORA_UPDATE_BASE", "http://127.0.0.1:1/u/"},
                          {"VELMORA_API_BASE", "https://env.test"},
                          {"ELEVEN_LABS_API_KEY", " "}};
  // The blank key would make load throw, but fallback passes over it. It also ignores the API base
  // variable, although that one is valid.
  auto fallback = Config::fallback(home, environment);
  EXPECT_EQ(fallback.paths.appSupport, "/support");
  EXPECT_EQ(fallback.updateBase, "http://127.0.0.1:1/u");
  EXPECT_EQ(fallback.apiBase, Defaults::apiBase);
  EXPECT_FALSE(fallback.settingsFileFound);

  // An unusable update base gives way to the default here, where load reports an error.
  environment["VELMORA_UPDATE_BASE"] = "not a url";
  EXPECT_EQ(Config::fallback(home, environment).updateBase, Defaults::updateBase);
}

TEST_F(ConfigTest, AConfigurationMadeWithoutValuesUsesTheBuiltInUpdateServer) {
  Config config;
  EXPECT_EQ(config.updateBase, Defaults::updateBase);
  EXPECT_FALSE(config.elevenLabsEnvKey);
  EXPECT_TRUE(config.modelAPIBaseOverrides.empty());
  EXPECT_FALSE(config.storageEndpointOverride);
}

TEST(CurrentUserTest, HomeComesFromHomeWhenAbsolute) {
  EXPECT_EQ(currentUserHome({{"HOME", "/home/someone"}}), "/home/someone");
  // What replaces a relative or absent HOME depends on the machine, so the test can only ask for
  // an absolute path.
  EXPECT_TRUE(currentUserHome({{"HOME", "relative"}}).is_absolute());
  EXPECT_TRUE(currentUserHome({}).is_absolute());
}

} // namespace
} // namespace velmora
