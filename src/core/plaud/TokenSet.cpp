/*
 * Decides how long a login's tokens stay usable and converts them to and from their stored JSON.
 * An expiry comes from the token's own "exp" claim if it can be read, otherwise from the time of
 * receipt plus a fixed lifetime. needsRefresh and refreshExpired compare those instants with the
 * caller's clock.
 */
#include "core/plaud/TokenSet.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/plaud/Base64.h"
#include "core/plaud/PlaudModels.h"

#include <vector>

namespace velmora {

namespace {

// The instants of the years -9999...9999, in seconds since 1970.
constexpr std::int64_t earliestSeconds = -377'705'116'800;
constexpr std::int64_t latestSeconds = 253'402'300'799;

// The pieces are views into the text and must not outlive it. "a..b" gives "a", "" and "b"; an
// empty text gives one empty piece.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

} // namespace

TokenSet TokenSet::fromResponse(const TokenResponse& response, Timestamp now) {
  return TokenSet{response.accessToken, response.refreshToken, response.tokenType, now.milliseconds()};
}

Timestamp TokenSet::obtainedAt() const {
  // A stamp out of range reads as 1970, so with a present-day clock needsRefresh returns true.
  if (obtainedAtMilliseconds < earliestSeconds * 1000 || obtainedAtMilliseconds > latestSeconds * 1000)
    return Timestamp::unixEpoch;
  return Timestamp::fromMilliseconds(obtainedAtMilliseconds);
}

Timestamp TokenSet::accessExpiresAt() const {
  // The fallback is computed even when the token has an expiry, because value_or evaluates its
  // argument first.
  return jwtExpiry(accessToken).value_or(obtainedAt() + accessFallbackLifetime);
}

Timestamp TokenSet::refreshExpiresAt() const {
  return jwtExpiry(refreshToken).value_or(obtainedAt() + refreshFallbackLifetime);
}

bool TokenSet::needsRefresh(Timestamp now) const {
  // Exactly 12 hours is not yet too old. A younger token is still due when less than 5 minutes
  // remain; one already expired gives a negative difference and is due too.
  if (now - obtainedAt() > refreshAfter) return true;
  return accessExpiresAt() - now < accessExpiryMargin;
}

bool TokenSet::refreshExpired(Timestamp now) const { return now >= refreshExpiresAt(); }

std::string TokenSet::description() const {
  return "TokenSet(token_type: " + tokenType + ", obtained_at: " + std::to_string(obtainedAtMilliseconds) +
         ", ..)";
}

JsonValue toJson(const TokenSet& tokens) {
  return JsonObjectBuilder()
      .set("access_token", tokens.accessToken)
      .set("refresh_token", tokens.refreshToken)
      .set("token_type", tokens.tokenType)
      .set("obtained_at", tokens.obtainedAtMilliseconds)
      .build();
}

TokenSet fromJson(const JsonReader& reader, JsonType<TokenSet>) {
  TokenSet tokens;
  tokens.accessToken = reader.required<std::string>("access_token");
  tokens.refreshToken = reader.required<std::string>("refresh_token");
  tokens.tokenType = reader.required<std::string>("token_type");
  // Kept as stored, without a range check; obtainedAt() does that on use.
  tokens.obtainedAtMilliseconds = reader.required<std::int64_t>("obtained_at");
  return tokens;
}

std::optional<Timestamp> jwtExpiry(std::string_view token) {
  const auto pieces = splitKeepingEmpty(token, '.');
  // The payload is the second piece, so "a.b" is enough and a signature is not looked at.
  if (pieces.size() < 2) return std::nullopt;
  std::string_view payload = pieces[1];
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  const auto json = base64URLDecode(payload);
  if (!json) return std::nullopt;
  std::int64_t expiry = 0;
  // Broken JSON or a missing "exp" means no known expiry, not an error, so callers fall back to
  // the fixed lifetimes.
  try {
    expiry = JsonReader::parse(*json).required<std::int64_t>("exp");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // An expiry given in milliseconds, such as 1,700,000,000,000, exceeds the upper bound and counts
  // as unreadable.
  if (expiry < earliestSeconds || expiry > latestSeconds) return std::nullopt;
  return Timestamp::fromParts(expiry, 0);
}

} // namespace velmora
