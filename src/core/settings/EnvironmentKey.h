#pragma once

#include <string_view>

// Names of the environment variables the configuration and the update check
// read. The per-provider API base variables come from the providers.
namespace velmora::EnvironmentKey {

inline constexpr std::string_view home = "VELMORA_HOME";
inline constexpr std::string_view settingsFile = "VELMORA_CONFIG";
inline constexpr std::string_view apiBase = "VELMORA_API_BASE";
inline constexpr std::string_view authURL = "VELMORA_AUTH_URL";
inline constexpr std::string_view clientID = "VELMORA_CLIENT_ID";
inline constexpr std::string_view elevenLabsKey = "ELEVEN_LABS_API_KEY";
inline constexpr std::string_view updates = "VELMORA_UPDATES";
inline constexpr std::string_view updateBase = "VELMORA_UPDATE_BASE";
inline constexpr std::string_view storageEndpoint = "VELMORA_S3_ENDPOINT";
// Where the application-support folder lies when VELMORA_HOME does not say.
inline constexpr std::string_view dataHome = "XDG_DATA_HOME";

} // namespace velmora::EnvironmentKey
