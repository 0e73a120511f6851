/*
 * Checks how remaining credits become hours of transcription, first on Balance's own functions and
 * then through ScribeClient against a fake service. The subscription gives the credits left and
 * the reset time, the reset gives the start of the period, and usage summed over that period gives
 * a rate in credits per minute. Hours are the remaining credits divided by that rate and by 60.
 * Missing or zero usage falls back to a fixed rate, while usage with no finite result gives no
 * balance at all. The client tests share one fixture, and set up the fake's answers before they
 * ask for a balance.
 */
#include "core/speech/Balance.h"

#include "core/speech/ScribeClient.h"
#include "core/speech/ScribeError.h"
#include "core/speech/Subscription.h"
#include "core/speech/Usage.h"

#include "SpeechTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// The text must parse, because the result is dereferenced without a check.
Timestamp at(const char* text) { return *Timestamp::fromRfc3339(text); }

// `reset` is in Unix seconds, while the usage bucket times further down are in milliseconds.
Subscription subscription(std::uint64_t count, std::uint64_t limit,
                          std::optional<std::int64_t> reset = std::nullopt) {
  return {"creator", "active", count, limit, reset};
}

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Remaining credits stop at zero: 12,000 used of 10,000 gives 0 and not -2,000. The rate is
// credits divided by minutes, so 200 / 20 = 10, and 60,000 / 10 / 60 = 100 hours. With zero
// credits or zero minutes there is nothing to divide, and the fixed 16.7 takes over.
TEST(BalanceTest, EstimateDividesTheRemainingCreditsByTheMeasuredRate) {
  struct Case {
    const char* name;
    Subscription subscription;
    std::optional<UsageTotals> usage;
    double hours;
    double remaining;
    double rate;
  };
  const std::vector<Case> cases{
      {"over the limit", subscription(12'000, 10'000), UsageTotals{334, 20}, 0, 0, 16.7},
      {"measured rate", subscription(0, 100'000), UsageTotals{334, 20}, 100'000 / 16.7 / 60, 100'000, 16.7},
      {"measured other rate", subscription(0, 60'000), UsageTotals{200, 20}, 100, 60'000, 10},
      {"no credits spent", subscription(0, 100'000), UsageTotals{0, 20}, 100'000 / 16.7 / 60, 100'000, 16.7},
      {"no minutes", subscription(0, 100'000), UsageTotals{50, 0}, 100'000 / 16.7 / 60, 100'000, 16.7},
      {"no usage", subscription(1'000, 101'000), std::nullopt, 100'000 / 16.7 / 60, 100'000, 16.7},
  };
  const auto now = at("2026-05-31T10:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto balance = Balance::estimate(c.subscription, c.usage, now);
    ASSERT_TRUE(balance);
    EXPECT_DOUBLE_EQ(balance->hours, c.hours);
    EXPECT_DOUBLE_EQ(balance->remainingCredits, c.remaining);
    EXPECT_DOUBLE_EQ(balance->creditsPerMinute, c.rate);
    // Known means that usage was supplied, not that it set the rate: the rows with zero credits or
    // zero minutes use the fixed rate and still count as known.
    EXPECT_EQ(balance->usageKnown, c.usage.has_value());
    EXPECT_EQ(balance->tier, "creator");
  }
}

// Totals that give no finite rate or hours measure nothing, and no fixed
// rate stands in for them: the balance is absent.
TEST(BalanceTest, UsageThatGivesNoFiniteFigureLeavesTheBalanceAbsent) {
  struct Case {
    const char* name;
    UsageTotals usage;
  };
  // Finite inputs can fail too. 1e300 / 1e-300 overflows to infinity. 1e-300 / 1e10 is a tiny but
  // valid 1e-310, and it is the division of 100,000 credits by it that overflows.
  const std::vector<Case> cases{
      {"credits beyond any double", {infinity, 20}},
      {"minutes beyond any double", {334, infinity}},
      {"both beyond any double", {infinity, infinity}},
      {"credits not a number", {nan, 20}},
      {"minutes not a number", {334, nan}},
      {"rate beyond any double", {1e300, 1e-300}},
      {"rate too small for finite hours", {1e-300, 1e10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Balance::estimate(subscription(0, 100'000), c.usage, at("2026-05-31T10:00:00Z")), std::nullopt);
  }
}

TEST(BalanceTest, ThePeriodStartsOneCalendarMonthBeforeTheReset) {
  struct Case {
    std::optional<Timestamp> reset;
    Timestamp start;
  };
  const auto now = at("2026-05-31T10:00:00Z");
  // The day is cut to the length of the earlier month: 31 March goes to 28 February, or to the
  // 29th in leap year 2024. January steps back into December of the year before, and a fraction of
  // a second survives even before 1970. With no reset the month is counted back from `now`, and
  // the earliest timestamp stays where it is instead of underflowing.
  const std::vector<Case> cases{
      {at("2026-03-31T12:00:00Z"), at("2026-02-28T12:00:00Z")},
      {at("2024-03-30T00:00:00Z"), at("2024-02-29T00:00:00Z")},
      {at("2026-01-15T08:00:00Z"), at("2025-12-15T08:00:00Z")},
      {at("1969-03-31T23:59:59.5Z"), at("1969-02-28T23:59:59.5Z")},
      {std::nullopt, at("2026-04-30T10:00:00Z")},
      {Timestamp::earliest, Timestamp::earliest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reset ? c.reset->rfc3339() : "none");
    EXPECT_EQ(Balance::periodStartFor(c.reset, now), c.start);
  }
}

TEST(BalanceTest, AResetOutsideTheSupportedYearsCountsAsAbsent) {
  EXPECT_EQ(Balance::resetsAtOf(subscription(0, 1, 1'774'958'400)), Timestamp::fromParts(1'774'958'400, 0));
  EXPECT_EQ(Balance::resetsAtOf(subscription(0, 1, 1'000'000'000'000'000)), std::nullopt);
  // A reset of 10^15 seconds lies some 31 million years ahead. The estimate still succeeds, but
  // its period is then counted back from the check time, as if no reset had been sent.
  const auto balance =
      Balance::estimate(subscription(0, 1, 1'000'000'000'000'000), std::nullopt, at("2026-05-31T10:00:00Z"));
  ASSERT_TRUE(balance);
  EXPECT_EQ(balance->resetsAt, std::nullopt);
  EXPECT_EQ(balance->periodStart, at("2026-04-30T10:00:00Z"));
}

TEST(BalanceTest, UsageCountsPositiveSpeechValuesOfBucketsInThePeriod) {
  // This start falls between the first two buckets, so the first one is left out whole although it
  // reaches past the start.
  const auto start = Timestamp::fromParts(1'700'001'800, 0); // half past an hour
  const Usage credits{{1'699'999'200'000, 1'700'002'800'000, 1'700'006'400'000, 1'700'010'000'000},
                      {{"STT", {100, 30, -5, 12, 99}}, {"TTS", {1000, 1000, 1000, 1000}}}};
  const Usage minutes{{1'700'002'800'000}, {{"STT", {2, 7}}}};
  // Credits are 30 + 12 = 42: the 100 begins too early, -5 is not positive, 99 has no matching
  // time, and the TTS row is not speech to text. Of the minutes only the 2 counts, since the 7 has
  // no time either.
  EXPECT_EQ(Balance::sumUsage(credits, minutes, start), (UsageTotals{42, 2}));
  EXPECT_EQ(Balance::sumUsage(Usage{}, Usage{{1}, {{"TTS", {1}}}}, start), (UsageTotals{0, 0}));
}

TEST(BalanceTest, SnapshotKeepsHoursAndResetWithTheCheckTime) {
  Balance balance;
  balance.hours = 12.34;
  balance.resetsAt = at("2026-06-01T00:00:00Z");
  EXPECT_EQ(balance.snapshot(at("2026-05-31T10:00:00Z")),
            (BalanceSnapshot{12.34, at("2026-05-31T10:00:00Z"), at("2026-06-01T00:00:00Z")}));
}

// Members are initialised in the order of their declaration, and the client's initialiser uses
// `service` and `waits`, so both must stay above it.
class ClientBalanceTest : public ::testing::Test {
protected:
  test::FakeElevenLabs service;
  test::RecordedWaits waits;
  test::LogCapture logs;
  ScribeClient client = test::scribeClient(service.base(), service.key(), waits);
  Timestamp now = at("2026-03-20T12:00:00Z");
};

TEST_F(ClientBalanceTest, BothUsageReadsGiveTheMeasuredRate) {
  service.setSubscription(R"({"tier":"pro","character_count":0,"character_limit":60000,)"
                          R"("next_character_count_reset_unix":1774958400})"); // 2026-03-31T12:00:00Z
  // The bucket begins exactly at the period start, 2026-02-28T12:00:00Z, and must still count. 200
  // credits over 20 minutes give 10 a minute, and 60,000 credits then last 100 hours.
  service.setUsage("credits", R"({"time":[1772280000000],"usage":{"STT":[200]}})");
  service.setUsage("minutes_used", R"({"time":[1772280000000],"usage":{"STT":[20]}})");

  const auto balance = client.balance(now);

  ASSERT_TRUE(balance);
  EXPECT_DOUBLE_EQ(balance->creditsPerMinute, 10);
  EXPECT_DOUBLE_EQ(balance->hours, 100);
  EXPECT_TRUE(balance->usageKnown);
  EXPECT_EQ(balance->periodStart, at("2026-02-28T12:00:00Z"));
  const auto reads = service.requests("GET", "/v1/usage/character-stats");
  ASSERT_EQ(reads.size(), 2u);
  // Both bounds are sent in milliseconds, despite the parameter names. They run from the period
  // start to `now`, not to the reset.
  EXPECT_NE(reads[0].query.find("start_unix=1772280000000&end_unix=1774008000000"), std::string::npos);
  EXPECT_NE(reads[0].query.find("metric=credits"), std::string::npos);
  EXPECT_NE(reads[1].query.find("metric=minutes_used"), std::string::npos);
}

// A refused usage read costs only precision: the balance is still returned, but marked as not
// based on known usage.
TEST_F(ClientBalanceTest, ARefusedUsageReadFallsBackToTheFixedRateWithOneLogLine) {
  service.script("GET", "/v1/usage/character-stats",
                 {401, R"({"detail":{"code":"insufficient_permissions","request_id":"req_u1"}})"});

  const auto balance = client.balance(now);

  ASSERT_TRUE(balance);
  EXPECT_FALSE(balance->usageKnown);
  EXPECT_DOUBLE_EQ(balance->creditsPerMinute, Balance::defaultCreditsPerMinute);
  EXPECT_EQ(service.requests("GET", "/v1/usage/character-stats").size(), 2u)
      << "minutes are read all the same";
  const auto lines = logs.starting("usage endpoint failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "usage endpoint failed (status 401, code insufficient_permissions, request id "
                              "req_u1); estimating from the subscription alone");
  EXPECT_EQ(lines[0].category, LogCategory::scribe);
  EXPECT_EQ(lines[0].level, LogLevel::error);
}

// Usage answers whose values are each a finite double but whose sums or
// quotient are not: no balance, rather than NaN hours or a fixed rate.
TEST_F(ClientBalanceTest, UsageAnswersThatGiveNoFiniteFigureGiveNoBalance) {
  struct Case {
    const char* name;
    const char* credits;
    const char* minutes;
  };
  // Two values of 1e308 add up to 2e308, above the largest double of about 1.8e308, so the sum is
  // infinite. With both sums infinite the quotient is NaN. In the last row 1e-300 / 1e300
  // underflows to a rate of zero, which leaves the hours without a finite value.
  const std::vector<Case> cases{
      {"credits summing past any double",
       R"({"time":[1772280000000,1772283600000],"usage":{"STT":[1e308,1e308]}})",
       R"({"time":[1772280000000],"usage":{"STT":[20]}})"},
      {"both summing past any double",
       R"({"time":[1772280000000,1772283600000],"usage":{"STT":[1e308,1e308]}})",
       R"({"time":[1772280000000,1772283600000],"usage":{"STT":[1e308,1e308]}})"},
      {"a rate past any double", R"({"time":[1772280000000],"usage":{"STT":[1e300]}})",
       R"({"time":[1772280000000],"usage":{"STT":[1e-300]}})"},
      {"a rate too small for finite hours", R"({"time":[1772280000000],"usage":{"STT":[1e-300]}})",
       R"({"time":[1772280000000],"usage":{"STT":[1e300]}})"},
  };
  service.setSubscription(R"({"tier":"pro","character_count":0,"character_limit":60000,)"
                          R"("next_character_count_reset_unix":1774958400})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.setUsage("credits", c.credits);
    service.setUsage("minutes_used", c.minutes);
    EXPECT_EQ(client.balance(now), std::nullopt);
  }
}

// Unlike usage, the subscription has no substitute, since it holds the credits themselves. Its
// failure therefore reaches the caller as an exception and not as an absent balance.
TEST_F(ClientBalanceTest, AFailedSubscriptionReadFailsTheBalance) {
  service.script("GET", "/v1/user/subscription", {401, ""});
  const auto error = test::thrownBy<ScribeError>([&] { client.balance(now); });
  EXPECT_EQ(error.errorClass(), ErrorClass::key);
}

} // namespace
} // namespace velmora
