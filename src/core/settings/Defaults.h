#pragma once

#include <cstdint>
#include <string_view>

// The built-in service values of the configuration.
namespace velmora::Defaults {

inline constexpr std::string_view apiBase = "https://platform.plaud.ai/developer/api";
inline constexpr std::string_view authURL = "https://web.plaud.ai/platform/oauth";
inline constexpr std::string_view clientID = "client_3a7c5d20-94be-4e16-a3d8-0e2b6f71c95a";
inline constexpr std::uint16_t callbackPort = 8199;
inline constexpr std::string_view serviceLabel = "com.velmora.app";

// Both are fixed when the library is built; an empty update base means there
// is no update server unless the environment names one.
extern const std::string_view updateBase;
extern const std::string_view downloadPage;

} // namespace velmora::Defaults
