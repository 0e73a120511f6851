#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

struct Config;

// What one browser login runs with.
struct LoginParameters {
  static constexpr std::chrono::seconds defaultTimeout{120};

  // Where the code exchange and the refresh are sent.
  std::string apiBase;
  // The web page the browser opens.
  std::string authURL;
  std::string clientID;
  // The callback server's loopback port; 0 lets the system choose.
  std::uint16_t port = 0;
  // How long the login waits for the browser's redirect.
  std::chrono::nanoseconds timeout = defaultTimeout;

  // The configuration's service values, port 8199 and the default time-out.
  static LoginParameters fromConfig(const Config& config);

  bool operator==(const LoginParameters&) const = default;
};

} // namespace velmora
