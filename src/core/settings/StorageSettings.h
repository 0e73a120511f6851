#pragma once

#include <string>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The copy of the archive in S3-compatible storage.
struct StorageSettings {
  bool enabled = false;
  std::string endpoint;
  std::string region = "auto";
  std::string bucket;
  // The folder in the bucket; empty for the bucket's top.
  std::string prefix = "velmora/";
  bool uploadVideos = true;

  // An endpoint that is not blank and a bucket that is not empty, whether
  // the copy is on or off.
  bool namesAPlace() const;
  // Enabled, and naming a place.
  bool isConfigured() const;
  // The storage rules, only when enabled; fails with SettingsError::invalid.
  void validate() const;

  // An https URL with a host and nothing after it but "/"; http only for a loopback host.
  static bool isEndpoint(std::string_view text);
  // 3 to 63 lower-case letters, digits, dots and dashes, a letter or digit at both ends.
  static bool isBucketName(std::string_view text);
  // Empty, or folders ending in "/" without empty, "." or ".." pieces.
  static bool isPrefix(std::string_view text);

  bool operator==(const StorageSettings&) const = default;
};

JsonValue toJson(const StorageSettings& settings);
StorageSettings fromJson(const JsonReader& reader, JsonType<StorageSettings>);

} // namespace velmora
