#pragma once

#include <string>

namespace velmora {

// The values of one login attempt (RFC 7636, method S256, plus the state).
// Never stored, never printed: the text form is "PKCE(<redacted>)".
struct PKCE {
  std::string verifier;  // 32 random bytes, URL-safe Base64, 43 characters
  std::string challenge; // SHA-256 of the verifier, URL-safe Base64, 43 characters
  std::string state;     // 16 random bytes, URL-safe Base64, 22 characters

  PKCE(std::string verifier, std::string state);

  static PKCE generate();
  static std::string challengeFor(const std::string& verifier);

  static std::string description() { return "PKCE(<redacted>)"; }
  bool operator==(const PKCE&) const = default;
};

} // namespace velmora
