/*
 * Builds the configuration in layers: built-in values, then the settings file, then the
 * environment variables, which win over both. load and fallback both start from defaults, with the
 * folder the environment names; load throws SettingsError on a bad value, while fallback skips a
 * bad update base and reads no settings file. applying changes a copy, so the overrides gathered
 * by load carry over. The lookups after it combine those overrides with the current settings on
 * each call.
 */
#include "core/settings/Config.h"

#include "core/foundation/Url.h"
#include "core/settings/EnvironmentKey.h"
#include "core/settings/SettingsError.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsValidation.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace velmora {

namespace {

// VELMORA_HOME replaces the folder whole; otherwise the XDG data folder
// decides, when it names an absolute path.
std::optional<std::filesystem::path> appSupportOverride(const Environment& environment) {
  if (auto home = environmentValue(environment, EnvironmentKey::home)) return std::filesystem::path(*home);
  // With XDG_DATA_HOME=/data the result is /data/velmora. A relative value is passed over, and
  // defaults then uses the folder under the user's home.
  if (auto dataHome = environmentValue(environment, EnvironmentKey::dataHome);
      dataHome && dataHome->starts_with('/'))
    return std::filesystem::path(*dataHome) / "velmora";
  return std::nullopt;
}

// paths.archive is derived from dataDir, so defaults, load and applying each call this again once
// they have the settings in force.
std::filesystem::path archiveFolder(const std::string& dataDir, const std::filesystem::path& userHome) {
  return std::filesystem::path(expandTilde(dataDir, userHome));
}

// None stands both for an unset variable and for one that is not an HTTP URL; a caller that must
// tell them apart checks the variable itself first, as load does.
std::optional<std::string> validUpdateBase(const Environment& environment) {
  auto value = environmentValue(environment, EnvironmentKey::updateBase);
  if (!value || !isHTTPURL(*value)) return std::nullopt;
  return trimTrailingSlashes(*value);
}

std::optional<APIKey> elevenLabsKey(const Environment& environment) {
  auto value = environmentValue(environment, EnvironmentKey::elevenLabsKey);
  if (!value) return std::nullopt;
  try {
    return APIKey::parse(*value);
  } catch (const APIKey::ParseError& error) {
    std::string reason = error.kind() == APIKey::ParseError::Kind::empty
                             ? "the key is empty"
                             : "the key contains unexpected characters";
    // The message names the variable and the kind of failure but leaves out the key's value.
    throw SettingsError::invalidEnvironment(std::string(EnvironmentKey::elevenLabsKey) + ": " + reason);
  }
}

} // namespace

Config Config::defaults(const std::filesystem::path& userHome,
                        const std::optional<std::filesystem::path>& homeOverride) {
  Config config;
  config.paths.userHome = userHome;
  // The settings file is placed relative to this folder, so the override has to be settled first.
  // Without one, /home/ana gives /home/ana/.local/share/velmora.
  config.paths.appSupport = homeOverride.value_or(userHome / ".local/share/velmora");
  config.paths.settingsFile = config.paths.appSupport / "settings.json";
  config.paths.archive = archiveFolder(config.settings.dataDir, userHome);
  config.apiBase = std::string(Defaults::apiBase);
  config.authURL = std::string(Defaults::authURL);
  config.clientID = std::string(Defaults::clientID);
  return config;
}

Config Config::load(const std::filesystem::path& userHome, const Environment& environment,
                    const std::optional<std::filesystem::path>& explicitSettingsFile) {
  auto config = defaults(userHome, appSupportOverride(environment));

  auto namedFile = explicitSettingsFile;
  // The explicit argument wins over VELMORA_CONFIG, which is not even looked at when the argument
  // is given.
  if (!namedFile) {
    if (auto value = environmentValue(environment, EnvironmentKey::settingsFile)) namedFile = *value;
  }
  if (namedFile) config.paths.settingsFile = *namedFile;
  // A file someone named must exist. The one at the default place may be missing; the built-in
  // settings then stay and settingsFileFound remains false.
  if (auto settings =
          SettingsStore::read(config.paths.settingsFile,
                              namedFile ? SettingsStore::IfMissing::fail : SettingsStore::IfMissing::none)) {
    config.settings = std::move(*settings);
    config.settingsFileFound = true;
  }

  // Taken from the settings even when no file was read, since they then hold the built-in values.
  // Trailing slashes are trimmed further down, once for both sources.
  config.apiBase = config.settings.apiBase;
  if (auto value = environmentValue(environment, EnvironmentKey::apiBase)) config.apiBase = *value;
  if (auto value = environmentValue(environment, EnvironmentKey::authURL)) config.authURL = *value;
  if (auto value = environmentValue(environment, EnvironmentKey::clientID)) config.clientID = *value;
  config.elevenLabsEnvKey = elevenLabsKey(environment);
  // Only providers whose variable is set get an entry; modelAPIBase takes a missing entry as a
  // sign to use the settings.
  for (ModelProvider provider : allModelProviders) {
    if (auto value = environmentValue(environment, baseEnvironmentKey(provider)))
      config.modelAPIBaseOverrides[provider] = trimTrailingSlashes(*value);
  }
  // The variable is checked on its own first, so that an unset one keeps the built-in update base
  // and only an invalid one fails.
  if (environmentValue(environment, EnvironmentKey::updateBase)) {
    auto updateBase = validUpdateBase(environment);
    if (!updateBase)
      throw SettingsError::invalidEnvironment("VELMORA_UPDATE_BASE must be an http or https URL");
    config.updateBase = *updateBase;
  }
  if (auto value = environmentValue(environment, EnvironmentKey::storageEndpoint)) {
    if (!StorageSettings::isEndpoint(*value))
      throw SettingsError::invalidEnvironment(
          "VELMORA_S3_ENDPOINT must be an https URL (http only for localhost)");
    config.storageEndpointOverride = *value;
  }
  config.apiBase = trimTrailingSlashes(config.apiBase);

  // Validation comes before the archive path is worked out again, so a dataDir it refuses never
  // reaches paths.archive. Until here that path still came from the built-in dataDir.
  config.settings.validate(userHome);
  config.paths.archive = archiveFolder(config.settings.dataDir, userHome);
  return config;
}

Config Config::loadForCurrentUser() {
  // One snapshot serves both the home folder and the overrides, so the two agree.
  auto environment = processEnvironment();
  return load(currentUserHome(environment), environment);
}

Config Config::fallback(const std::filesystem::path& userHome, const Environment& environment) {
  auto config = defaults(userHome, appSupportOverride(environment));
  if (auto updateBase = validUpdateBase(environment)) config.updateBase = *updateBase;
  return config;
}

Config Config::fallbackForCurrentUser(const Environment& environment) {
  return fallback(currentUserHome(environment), environment);
}

// Validates before copying, so a failure leaves no half-changed configuration. The environment is
// asked only whether it sets the API base: if so, the copy already holds that value from load and
// the new setting must not replace it. This expects the same environment that load was given.
Config Config::applying(const Settings& newSettings, const Environment& environment) const {
  newSettings.validate(paths.userHome);
  Config config = *this;
  config.settings = newSettings;
  if (!environmentValue(environment, EnvironmentKey::apiBase))
    config.apiBase = trimTrailingSlashes(newSettings.apiBase);
  config.paths.archive = archiveFolder(newSettings.dataDir, paths.userHome);
  return config;
}

std::string Config::storageEndpoint() const {
  return trimTrailingSlashes(storageEndpointOverride.value_or(settings.storage.endpoint));
}

BucketPlace Config::storagePlace() const {
  return BucketPlace(storageEndpoint(), settings.storage.bucket, settings.storage.prefix);
}

std::optional<std::string> Config::archiveProtectedLocation() const {
  return protectedLocation(paths.archive, paths.userHome);
}

std::string Config::modelAPIBase(ModelProvider provider) const {
  auto override = modelAPIBaseOverrides.find(provider);
  auto base = trimTrailingSlashes(
      override != modelAPIBaseOverrides.end() ? override->second : settings.processing.apiBase(provider));
  if (base.ends_with("/v1")) base = trimTrailingSlashes(base.substr(0, base.size() - 3));
  return base;
}

std::string Config::modelServerAddress(ModelProvider provider) const {
  auto url = Url::parse(modelAPIBase(provider));
  if (!url || !url->host() || url->host()->empty()) return "-";
  auto address = *url->host();
  if (url->port()) address.append(":").append(std::to_string(*url->port()));
  return address;
}

// Compares the normalised bases, so adding a trailing "/" or "/v1" to an address does not count as
// a change.
std::set<ModelProvider> Config::modelListsInvalidated(const Config& since) const {
  std::set<ModelProvider> stale;
  for (ModelProvider provider : allModelProviders)
    if (modelAPIBase(provider) != since.modelAPIBase(provider)) stale.insert(provider);
  return stale;
}

std::filesystem::path currentUserHome(const Environment& environment) {
  if (auto home = environmentValue(environment, "HOME"); home && home->starts_with('/')) return *home;
  // getpwuid_r stores the entry's strings in this buffer, so it must outlive the use of pw_dir;
  // the returned path holds its own copy.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A return of 0 with a null result means that the user has no entry, hence the separate check.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

} // namespace velmora
