#pragma once

#include "core/foundation/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class JsonReader;
class JsonValue;
template <typename T> struct JsonType;
struct TokenResponse;

// The login's tokens. Its text form shows only the token type and the time:
// no token ever reaches a log line.
struct TokenSet {
  static constexpr std::chrono::hours refreshAfter{12};
  static constexpr std::chrono::minutes accessExpiryMargin{5};
  // Used when a token carries no readable expiry.
  static constexpr std::chrono::hours accessFallbackLifetime{24};
  static constexpr std::chrono::hours refreshFallbackLifetime{7 * 24};

  std::string accessToken;
  std::string refreshToken;
  std::string tokenType;
  std::int64_t obtainedAtMilliseconds = 0;

  // The answer's "expires_in" is not kept: expiry comes from the tokens themselves.
  static TokenSet fromResponse(const TokenResponse& response, Timestamp now);

  // The Unix epoch when the stored milliseconds lie outside the years -9999...9999.
  Timestamp obtainedAt() const;
  Timestamp accessExpiresAt() const;
  Timestamp refreshExpiresAt() const;

  bool needsRefresh(Timestamp now) const;
  bool refreshExpired(Timestamp now) const;

  std::string description() const;
  bool operator==(const TokenSet&) const = default;
};

// In "tokens.json": access_token, refresh_token, token_type, obtained_at (ms).
JsonValue toJson(const TokenSet& tokens);
TokenSet fromJson(const JsonReader& reader, JsonType<TokenSet>);

// The "exp" claim of a JSON Web Token, read without checking the token.
std::optional<Timestamp> jwtExpiry(std::string_view token);

} // namespace velmora
