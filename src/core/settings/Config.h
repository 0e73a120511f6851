#pragma once

#include "core/foundation/APIKey.h"
#include "core/settings/BucketPlace.h"
#include "core/settings/Defaults.h"
#include "core/settings/Environment.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Paths.h"
#include "core/settings/Settings.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace velmora {

// How the core is set up: the settings in force, where the files lie, and
// the outside services' endpoints with their environment overrides. A plain
// value: a change builds a new configuration.
struct Config {
  Settings settings;
  // A settings file was read; false while the built-in settings are in use.
  bool settingsFileFound = false;
  Paths paths;
  // The Plaud API base, without trailing "/".
  std::string apiBase;
  std::string authURL;
  std::string clientID;
  // Used in place of the stored ElevenLabs key when present.
  std::optional<APIKey> elevenLabsEnvKey;
  // API bases given in the environment, without trailing "/".
  std::map<ModelProvider, std::string> modelAPIBaseOverrides;
  // Without trailing "/"; empty when there is no update server.
  std::string updateBase = std::string(Defaults::updateBase);
  // The storage endpoint given in the environment, unchanged.
  std::optional<std::string> storageEndpointOverride;

  // Reads the settings file (the explicit one, else VELMORA_CONFIG, else
  // settings.json in the application-support folder), applies the
  // environment and validates. Fails with SettingsError.
  static Config load(const std::filesystem::path& userHome, const Environment& environment,
                     const std::optional<std::filesystem::path>& explicitSettingsFile = std::nullopt);
  static Config loadForCurrentUser();
  // The built-in configuration; never fails.
  static Config defaults(const std::filesystem::path& userHome,
                         const std::optional<std::filesystem::path>& homeOverride = std::nullopt);
  // What is left when loading fails: the built-in configuration with only the
  // application-support folder and a valid update base taken from the
  // environment. Never fails.
  static Config fallback(const std::filesystem::path& userHome, const Environment& environment);
  static Config fallbackForCurrentUser(const Environment& environment);

  // A copy with the new settings in force; fails with SettingsError when
  // they do not validate.
  Config applying(const Settings& newSettings, const Environment& environment) const;

  const TranscriptionSettings& transcription() const { return settings.transcription; }
  const ProcessingSettings& processing() const { return settings.processing; }
  const StorageSettings& storage() const { return settings.storage; }
  std::int64_t requestDelayMs() const { return settings.requestDelayMs; }
  std::int64_t intervalMinutes() const { return settings.intervalMinutes; }
  // The override or the setting, without trailing "/".
  std::string storageEndpoint() const;
  BucketPlace storagePlace() const;
  // The protected folder that holds the archive, if any.
  std::optional<std::string> archiveProtectedLocation() const;

  // The base the provider's client uses: without trailing "/" and one "/v1".
  std::string modelAPIBase(ModelProvider provider) const;
  // "host" or "host:port" of that base; "-" when it has no host.
  std::string modelServerAddress(ModelProvider provider) const;
  // The providers whose API base differs from the earlier configuration's.
  std::set<ModelProvider> modelListsInvalidated(const Config& since) const;

  bool operator==(const Config&) const = default;
};

// The current user's home folder: $HOME when it is an absolute path, else
// the password database's entry.
std::filesystem::path currentUserHome(const Environment& environment);

} // namespace velmora
