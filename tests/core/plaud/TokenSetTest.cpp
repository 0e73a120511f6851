/*
 * Checks the chain from encoded token text to refresh decisions. The Base64 tests settle which
 * alphabet and padding are accepted, the JWT tests read an expiry out of such a payload, and the
 * token set tests build on that expiry or on fallback lifetimes when there is none. Times are
 * measured from one fixed instant, so the boundaries can be tested exactly without a real clock.
 */
#include "core/plaud/TokenSet.h"
#include "core/plaud/Base64.h"
#include "core/plaud/PlaudModels.h"

#include "PlaudTestSupport.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::jwtExpiringAt;
using test::makeJWT;

const Timestamp obtained = Timestamp::fromParts(1'700'000'000, 0);

// The instant is stored in whole milliseconds, so anything finer in it is lost.
TokenSet tokensWith(std::string access, std::string refresh, Timestamp at = obtained) {
  return TokenSet{std::move(access), std::move(refresh), "bearer", at.milliseconds()};
}

TEST(Base64URLTest, EncodesWithTheURLSafeAlphabetAndNoPadding) {
  // The bits 11111011 11111111 split into 62, 63 and 60, which are "-", "_" and "8". The standard
  // alphabet would write "+/8=", so these two bytes reach both characters that differ.
  EXPECT_EQ(base64URLEncode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64URLEncode(""), "");
  // Without padding the length is the bit count over six, rounded up: 256 bits give 43 characters,
  // 128 give 22.
  EXPECT_EQ(base64URLEncode(std::string(32, 'x')).size(), 43u);
  EXPECT_EQ(base64URLEncode(std::string(16, 'x')).size(), 22u);
  EXPECT_EQ(base64Encode("client:"), "Y2xpZW50Og==");
}

TEST(Base64URLTest, DecodesOnlyTheURLSafeAlphabetWithoutPadding) {
  EXPECT_EQ(base64URLDecode("-_8"), std::string("\xfb\xff"));
  EXPECT_EQ(base64URLDecode(""), std::string());
  // Five characters leave one over after a group of four, and its six bits cannot fill a byte.
  for (const auto* refused : {"-_8=", "+/8", "ab c", "abcde", "\xc3\xa9"})
    EXPECT_EQ(base64URLDecode(refused), std::nullopt) << refused;
}

TEST(JwtExpiryTest, ReadsTheExpiryClaim) {
  const auto payload = base64URLEncode(R"({"exp":1700003600,"sub":"u"})");
  // The payload is the piece after the first dot. A signature is neither needed nor checked, so
  // these forms give the same expiry.
  EXPECT_EQ(jwtExpiry("h." + payload + ".sig"), Timestamp::fromParts(1'700'003'600, 0));
  EXPECT_EQ(jwtExpiry("h." + payload), Timestamp::fromParts(1'700'003'600, 0));
  EXPECT_EQ(jwtExpiry("h." + payload + "."), Timestamp::fromParts(1'700'003'600, 0)) << "empty signature";
  EXPECT_EQ(jwtExpiry("h." + payload + ".a.b"), Timestamp::fromParts(1'700'003'600, 0)) << "extra pieces";
}

TEST(JwtExpiryTest, ToleratesPaddingAtThePayloadsEnd) {
  // {"exp":1} is 9 bytes: its standard Base64 ends in one "=".
  EXPECT_EQ(jwtExpiry("h." + base64Encode(R"({"exp":1})") + ".s"), Timestamp::fromParts(1, 0));
}

TEST(JwtExpiryTest, AnythingUnreadableGivesNone) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"no dot", "opaque-token"},
      {"standard alphabet", "h." + base64Encode("\xfb\xff{\"exp\":1}") + ".s"},
      {"length 1 mod 4", "h.abcde.s"},
      {"not JSON", "h." + base64URLEncode("exp=1") + ".s"},
      {"no exp", "h." + base64URLEncode(R"({"iat":1})") + ".s"},
      {"fractional exp", "h." + base64URLEncode(R"({"exp":1700000000.5})") + ".s"},
      {"text exp", "h." + base64URLEncode(R"({"exp":"1700000000"})") + ".s"},
      {"beyond year 9999", "h." + base64URLEncode(R"({"exp":253402300800})") + ".s"},
      {"empty payload", "h..s"},
  };
  for (const auto& [name, token] : cases) EXPECT_EQ(jwtExpiry(token), std::nullopt) << name;
  // The last second of year 9999 is still accepted; one second more, in the table above, gives
  // none.
  EXPECT_EQ(jwtExpiry("h." + base64URLEncode(R"({"exp":253402300799})") + ".s"),
            Timestamp::fromParts(253'402'300'799, 0));
}

TEST(TokenSetTest, TokensWithoutReadableExpiryUseTheFallbackLifetimes) {
  const auto tokens = tokensWith("opaque", "also-opaque");
  EXPECT_EQ(tokens.accessExpiresAt(), obtained + 24h);
  EXPECT_EQ(tokens.refreshExpiresAt(), obtained + 7 * 24h);
}

TEST(TokenSetTest, ObtainedAtIsReadFromMilliseconds) {
  // Negative values round down to the second: -1 ms is second -1 plus 999 ms, which keeps the
  // nanosecond part from going negative.
  EXPECT_EQ((TokenSet{"a", "r", "bearer", -1}).obtainedAt(), Timestamp::fromParts(-1, 999'000'000));
  EXPECT_EQ((TokenSet{"a", "r", "bearer", 1'700'000'000'123}).obtainedAt(),
            Timestamp::fromParts(1'700'000'000, 123'000'000));
  const TokenSet outOfRange{"a", "r", "bearer", INT64_MAX};
  // A value that no timestamp can hold reads as the epoch. The tokens then look far older than
  // twelve hours and are due for a refresh, instead of making the read fail.
  EXPECT_EQ(outOfRange.obtainedAt(), Timestamp::unixEpoch);
  EXPECT_TRUE(outOfRange.needsRefresh(obtained));
}

TEST(TokenSetTest, DamagedFilesAreRefusedOrReadAsTheyStand) {
  test::expectDamagedCopiesDecodeOrFail<TokenSet>(
      {SerdeJSON::encodePrettyWithNewline(TokenSet{"access", "refresh", "bearer", 1'700'000'000'123})});
}

TEST(TokenSetTest, FromResponseKeepsWholeMilliseconds) {
  const TokenResponse response{"a", "r", "bearer", 3600};
  const auto tokens = TokenSet::fromResponse(response, Timestamp::fromParts(1'700'000'000, 123'999'999));
  // 123,999,999 ns is cut to 123 ms, not rounded to 124. The response's expires_in of 3600 leaves
  // no trace in the token set.
  EXPECT_EQ(tokens, (TokenSet{"a", "r", "bearer", 1'700'000'000'123}));
}

TEST(TokenSetTest, NeedsRefreshAfterTwelveHours) {
  // An expiry at 13 hours puts the five-minute rule at 12:55, so only the age limit can decide
  // here. Exactly twelve hours is still fresh.
  const auto tokens = tokensWith(jwtExpiringAt(obtained + 13h), "r");
  EXPECT_FALSE(tokens.needsRefresh(obtained + 12h));
  EXPECT_TRUE(tokens.needsRefresh(obtained + 12h + 1ms));
}

TEST(TokenSetTest, NeedsRefreshWithinFiveMinutesOfTheAccessExpiry) {
  const auto tokens = tokensWith(jwtExpiringAt(obtained + 2h), "r");
  // Exactly five minutes left is not yet due; 4 min 59 s left is. At an age of two hours the
  // twelve-hour limit plays no part.
  EXPECT_FALSE(tokens.needsRefresh(obtained + 2h - 5min));
  EXPECT_TRUE(tokens.needsRefresh(obtained + 2h - 4min - 59s));
  EXPECT_TRUE(tokens.needsRefresh(obtained + 3h)) << "already expired";
  EXPECT_FALSE(tokensWith("opaque", "r").needsRefresh(obtained + 11h)) << "fallback expiry is 24 hours";
}

TEST(TokenSetTest, RefreshExpiresAtTheVeryInstant) {
  const auto tokens = tokensWith("a", jwtExpiringAt(obtained + 48h));
  // Unlike the two refresh limits, this boundary is inclusive: the token counts as expired at the
  // expiry instant itself.
  EXPECT_FALSE(tokens.refreshExpired(obtained + 48h - 1ns));
  EXPECT_TRUE(tokens.refreshExpired(obtained + 48h));
}

TEST(TokenSetTest, TextFormShowsNoToken) {
  const TokenSet tokens{"secret-access", "secret-refresh", "bearer", 1234};
  EXPECT_EQ(tokens.description(), "TokenSet(token_type: bearer, obtained_at: 1234, ..)");
}

} // namespace
} // namespace velmora
