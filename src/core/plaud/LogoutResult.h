#pragma once

#include <string>

namespace velmora {

// How a logout that did not fail ended. In every case the token file is gone.
struct LogoutResult {
  enum class Kind {
    // The service was not told; carries the revoke's error text.
    revokeFailed,
    // There was no token file; nothing was sent.
    notLoggedIn,
    // The service ended the session.
    revoked,
  };

  Kind kind;
  std::string revokeError;

  static LogoutResult revokeFailedWith(std::string error) { return {Kind::revokeFailed, std::move(error)}; }
  static LogoutResult notLoggedIn() { return {Kind::notLoggedIn, {}}; }
  static LogoutResult revoked() { return {Kind::revoked, {}}; }

  bool operator==(const LogoutResult&) const = default;
};

} // namespace velmora
