#include "core/foundation/Timestamp.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/JsonValue.h"
#include "core/foundation/SerdeJSON.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

namespace velmora {
namespace {

constexpr std::int64_t earliestSeconds = -377705116800;
constexpr std::int64_t latestSeconds = 253402300799;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

struct Parts {
  std::int64_t seconds;
  std::int32_t nanoseconds;
};

void expectParts(const Timestamp& timestamp, Parts expected) {
  EXPECT_EQ(timestamp.seconds(), expected.seconds);
  EXPECT_EQ(timestamp.nanoseconds(), expected.nanoseconds);
}

TEST(TimestampTest, EndsAreTheDeclaredInstants) {
  expectParts(Timestamp::earliest, {earliestSeconds, 0});
  expectParts(Timestamp::latest, {latestSeconds, 999999999});
  expectParts(Timestamp::unixEpoch, {0, 0});
  EXPECT_EQ(Timestamp(), Timestamp::unixEpoch);
}

TEST(TimestampTest, FromPartsNormalisesAndClamps) {
  struct Case {
    std::int64_t seconds, nanoseconds;
    Parts expected;
  };
  const Case cases[] = {
      {5, -1, {4, 999999999}},
      {0, 2500000000, {2, 500000000}},
      {0, -2500000000, {-3, 500000000}},
      {0, -1, {-1, 999999999}},
      {1000000000000000, 0, {latestSeconds, 999999999}},
      {-1000000000000000, 0, {earliestSeconds, 0}},
      {latestSeconds, 999999999, {latestSeconds, 999999999}},
      {latestSeconds, 1000000000, {latestSeconds, 999999999}},
      {earliestSeconds, -1, {earliestSeconds, 0}},
      {earliestSeconds, 0, {earliestSeconds, 0}},
      // The sum of seconds and whole seconds of nanoseconds overflows.
      {int64Max, int64Max, {latestSeconds, 999999999}},
      {int64Min, int64Min, {earliestSeconds, 0}},
      {int64Min, -1, {earliestSeconds, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s " << c.nanoseconds << " ns");
    expectParts(Timestamp::fromParts(c.seconds, c.nanoseconds), c.expected);
  }
}

TEST(TimestampTest, FromMillisecondsRoundsDown) {
  const std::pair<std::int64_t, Parts> cases[] = {
      {-1, {-1, 999000000}},
      {1500, {1, 500000000}},
      {-1500, {-2, 500000000}},
      {int64Max, {latestSeconds, 999999999}},
      {int64Min, {earliestSeconds, 0}},
  };
  for (const auto& [milliseconds, expected] : cases) {
    SCOPED_TRACE(milliseconds);
    expectParts(Timestamp::fromMilliseconds(milliseconds), expected);
  }
  EXPECT_EQ(Timestamp::fromMilliseconds(-1).rfc3339(), "1969-12-31T23:59:59.999Z");
}

TEST(TimestampTest, FromDateKeepsWholeMilliseconds) {
  const std::pair<double, Parts> cases[] = {
      {1.2349, {1, 234000000}},
      {-0.0005, {-1, 999000000}},
      {1e15, {latestSeconds, 999999999}},
      {-1e15, {earliestSeconds, 0}},
      // Beyond what whole milliseconds in 64 bits hold.
      {1e300, {latestSeconds, 0}},
      {-1e300, {earliestSeconds, 0}},
      {std::numeric_limits<double>::infinity(), {latestSeconds, 0}},
      {-std::numeric_limits<double>::infinity(), {earliestSeconds, 0}},
      {std::nan(""), {latestSeconds, 0}},
  };
  for (const auto& [date, expected] : cases) {
    SCOPED_TRACE(date);
    expectParts(Timestamp::fromDate(date), expected);
  }
}

TEST(TimestampTest, ConvertsToMillisecondsAndDate) {
  EXPECT_EQ(Timestamp::fromParts(1, 999999999).milliseconds(), 1999);
  EXPECT_EQ(Timestamp::fromParts(-1, 999000000).milliseconds(), -1);
  EXPECT_DOUBLE_EQ(Timestamp::fromParts(-2, 500000000).date(), -1.5);
  const auto reading = Timestamp::fromMilliseconds(1714559400123);
  EXPECT_EQ(Timestamp::fromMilliseconds(reading.milliseconds()), reading);
}

TEST(TimestampTest, WritesRfc3339InUtc) {
  const std::pair<Timestamp, const char*> cases[] = {
      {Timestamp::unixEpoch, "1970-01-01T00:00:00Z"},
      {Timestamp::fromParts(1709211909, 500000000), "2024-02-29T13:05:09.5Z"},
      {Timestamp::fromParts(1709211909, 1), "2024-02-29T13:05:09.000000001Z"},
      {Timestamp::fromParts(1709211909, 120000000), "2024-02-29T13:05:09.12Z"},
      {Timestamp::fromParts(-1, 0), "1969-12-31T23:59:59Z"},
      {Timestamp::fromParts(951782400, 0), "2000-02-29T00:00:00Z"},
      {Timestamp::fromParts(-60795964800, 0), "0043-06-15T00:00:00Z"},
      {Timestamp::fromParts(-62167219200, 0), "0000-01-01T00:00:00Z"},
      {Timestamp::fromParts(-62167219201, 0), "-000001-12-31T23:59:59Z"},
      {Timestamp::fromParts(1000000000000000, 0), "9999-12-31T23:59:59.999999999Z"},
      {Timestamp::fromParts(-1000000000000000, 0), "-009999-01-01T00:00:00Z"},
  };
  for (const auto& [timestamp, text] : cases) {
    EXPECT_EQ(timestamp.rfc3339(), text);
  }
}

// Every text the system writes must read back to the same instant, or a
// stored file would become unreadable.
TEST(TimestampTest, EveryWrittenTextReadsBack) {
  std::vector<Timestamp> instants = {Timestamp::earliest,
                                     Timestamp::latest,
                                     Timestamp::unixEpoch,
                                     Timestamp::fromParts(-1, 999999999),
                                     Timestamp::fromParts(-62167219200, 0),
                                     Timestamp::fromParts(-62167219201, 999999999),
                                     Timestamp::fromParts(latestSeconds, 0),
                                     Timestamp::fromParts(earliestSeconds, 1)};
  // A sweep over the whole range with uneven steps touches every month,
  // leap rule and time of day.
  const std::int64_t step = 86400LL * 997 + 12345;
  for (std::int64_t seconds = earliestSeconds; seconds <= latestSeconds; seconds += step)
    instants.push_back(Timestamp::fromParts(seconds, (seconds % 1000) * 1000003));
  for (const auto& instant : instants) {
    const auto text = instant.rfc3339();
    EXPECT_EQ(Timestamp::fromRfc3339(text), instant) << text;
    EXPECT_EQ(Timestamp::fromPlaudTime(text), instant) << text;
  }
}

TEST(TimestampTest, DaysFromCivilCountsFromTheEpoch) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(daysFromCivil(0, 1, 1), -719528);
  EXPECT_EQ(daysFromCivil(-9999, 1, 1) * 86400, earliestSeconds);
}

// Expected results as the RFC 3339 text of the instant read; none means the
// text is refused.
struct ParseCase {
  const char* text;
  std::optional<const char*> withZone;
  std::optional<const char*> withoutZone;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TimestampParseTest : public ::testing::TestWithParam<ParseCase> {};

std::optional<std::string> textOf(const std::optional<Timestamp>& parsed) {
  if (!parsed) return std::nullopt;
  return parsed->rfc3339();
}

std::optional<std::string> textOf(const std::optional<const char*>& expected) {
  if (!expected) return std::nullopt;
  return std::string(*expected);
}

TEST_P(TimestampParseTest, ReadsAsExpected) {
  const auto& param = GetParam();
  EXPECT_EQ(textOf(Timestamp::fromRfc3339(param.text)), textOf(param.withZone)) << "with a required zone";
  EXPECT_EQ(textOf(Timestamp::fromPlaudTime(param.text)), textOf(param.withoutZone)) << "zone optional";
}

constexpr auto refused = std::nullopt;
constexpr const char* halfPastTen = "2024-05-01T10:30:00Z";

INSTANTIATE_TEST_SUITE_P(
    Texts, TimestampParseTest,
    ::testing::Values(
        ParseCase{"2024-02-29T10:00:00Z", "2024-02-29T10:00:00Z", "2024-02-29T10:00:00Z"},
        ParseCase{"2023-02-29T10:00:00Z", refused, refused},
        ParseCase{"2024-04-31T10:00:00Z", refused, refused},
        ParseCase{"1900-02-29T00:00:00Z", refused, refused},
        ParseCase{"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        ParseCase{"2024-00-10T00:00:00Z", refused, refused},
        ParseCase{"2024-13-10T00:00:00Z", refused, refused},
        ParseCase{"2024-05-00T00:00:00Z", refused, refused},
        ParseCase{"2024-05-01T12:30:00+02:00", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01T12:30:00+0200", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01 10:30:00z", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01t10:30:00Z", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01T12:30:00+02", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01T05:00:00-05:30", halfPastTen, halfPastTen},
        ParseCase{"2024-05-01T10:30:00", refused, halfPastTen},
        ParseCase{"2024-05-01T23:59:60Z", "2024-05-01T23:59:59Z", "2024-05-01T23:59:59Z"},
        ParseCase{"2024-05-01T24:00:00Z", refused, refused},
        ParseCase{"2024-05-01T10:60:00Z", refused, refused},
        ParseCase{"2024-05-01T10:30:61Z", refused, refused},
        ParseCase{"2024-05-01T10:30:00,5Z", "2024-05-01T10:30:00.5Z", "2024-05-01T10:30:00.5Z"},
        ParseCase{"2024-05-01T10:30:00.123456789Z", "2024-05-01T10:30:00.123456789Z",
                  "2024-05-01T10:30:00.123456789Z"},
        ParseCase{"2024-05-01T10:30:00.1234567891Z", refused, refused},
        ParseCase{"2024-05-01T10:30:00.Z", refused, refused},
        ParseCase{"2024-05-01T10:30:00.25", refused, "2024-05-01T10:30:00.25Z"},
        ParseCase{"2024-05-01T10:30Z", refused, refused},
        ParseCase{"2024-05-01T10:30:00Z ", refused, refused},
        ParseCase{" 2024-05-01T10:30:00Z", refused, refused},
        ParseCase{"2024-05-01T10:30:00 ", refused, refused},
        ParseCase{"2024-05-01T10:30:00+24:00", refused, refused},
        ParseCase{"2024-05-01T10:30:00+05:60", refused, refused},
        ParseCase{"2024-05-01T10:30:00+05:", refused, refused},
        ParseCase{"2024-05-01T10:30:00+05:3", refused, refused},
        ParseCase{"2024-05-01T10:30:00+5", refused, refused},
        ParseCase{"2024-05-01T10:30:00+05x", refused, refused},
        ParseCase{"2024-05-01T10:30:00ZZ", refused, refused},
        ParseCase{"2024-5-01T10:30:00Z", refused, refused}, ParseCase{"24-05-01T10:30:00Z", refused, refused},
        ParseCase{"2024-05-01X10:30:00Z", refused, refused},
        ParseCase{"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01T10:30:00Z", refused, refused},
        ParseCase{"", refused, refused}, ParseCase{"2024-05-01", refused, refused},
        // Years before 0 as the writer puts them: "-" and six digits.
        ParseCase{"-009999-01-01T00:00:00Z", "-009999-01-01T00:00:00Z", "-009999-01-01T00:00:00Z"},
        ParseCase{"-000001-12-31T23:59:59Z", "-000001-12-31T23:59:59Z", "-000001-12-31T23:59:59Z"},
        // The writer never puts a "+" or a signed year 0: strict parsing refuses them.
        ParseCase{"+002024-05-01T10:30:00Z", refused, refused},
        ParseCase{"-000000-01-01T00:00:00Z", refused, refused},
        ParseCase{"-010000-01-01T00:00:00Z", refused, refused},
        ParseCase{"-09999-01-01T00:00:00Z", refused, refused},
        ParseCase{"-0099999-01-01T00:00:00Z", refused, refused},
        ParseCase{"+2024-05-01T10:30:00Z", refused, refused},
        // An offset past an end clamps like every other instant.
        ParseCase{"9999-12-31T23:59:59-01:00", "9999-12-31T23:59:59.999999999Z",
                  "9999-12-31T23:59:59.999999999Z"}));

TEST(TimestampTest, OrdersBySecondsThenNanoseconds) {
  EXPECT_LT(Timestamp::fromParts(1, 5), Timestamp::fromParts(2, 0));
  EXPECT_LT(Timestamp::fromParts(2, 0), Timestamp::fromParts(2, 1));
  EXPECT_LT(Timestamp::fromParts(-1, 999999999), Timestamp::unixEpoch);
  EXPECT_NE(std::hash<Timestamp>()(Timestamp::fromParts(1, 2)),
            std::hash<Timestamp>()(Timestamp::fromParts(2, 1)));
}

TEST(TimestampTest, ArithmeticWithDurations) {
  using namespace std::chrono_literals;
  const auto start = Timestamp::fromParts(10, 200000000);
  expectParts(start.addingSeconds(-1.5), {8, 700000000});
  expectParts(start + 1500ms, {11, 700000000});
  expectParts(start - 1500ms, {8, 700000000});
  expectParts(start + std::chrono::nanoseconds(-1), {10, 199999999});
  // Cut toward zero to whole nanoseconds.
  expectParts(Timestamp::unixEpoch.addingSeconds(1.0000000019), {1, 1});
  expectParts(Timestamp::unixEpoch.addingSeconds(-1.0000000019), {-2, 999999999});

  const auto later = Timestamp::fromParts(11, 450000000);
  EXPECT_DOUBLE_EQ(later.secondsSince(start), 1.25);
  EXPECT_DOUBLE_EQ(start.secondsSince(later), -1.25);
  EXPECT_EQ(later - start, 1250ms);
  EXPECT_EQ(start - later, -1250ms);
}

TEST(TimestampTest, ArithmeticStaysWithinTheEnds) {
  using namespace std::chrono_literals;
  EXPECT_EQ(Timestamp::latest + 1ns, Timestamp::latest);
  EXPECT_EQ(Timestamp::earliest - 1ns, Timestamp::earliest);
  EXPECT_EQ(Timestamp::latest + std::chrono::nanoseconds::max(), Timestamp::latest);
  EXPECT_EQ(Timestamp::earliest - std::chrono::nanoseconds::max(), Timestamp::earliest);
  EXPECT_EQ(Timestamp::earliest - std::chrono::nanoseconds::min(),
            Timestamp::earliest + std::chrono::nanoseconds::max() + 1ns);
  EXPECT_EQ(Timestamp::unixEpoch.addingSeconds(1e300), Timestamp::latest);
  EXPECT_EQ(Timestamp::unixEpoch.addingSeconds(-std::numeric_limits<double>::infinity()),
            Timestamp::earliest);
  // The whole range does not fit 64-bit nanoseconds: the span saturates.
  EXPECT_EQ(Timestamp::latest - Timestamp::earliest, std::chrono::nanoseconds::max());
  EXPECT_EQ(Timestamp::earliest - Timestamp::latest, std::chrono::nanoseconds::min());
  EXPECT_GT(Timestamp::latest.secondsSince(Timestamp::earliest), 6.3e11);
}

TEST(TimestampJsonTest, IsItsRfc3339String) {
  EXPECT_EQ(toJson(Timestamp::fromParts(1709211909, 500000000)), JsonValue::string("2024-02-29T13:05:09.5Z"));
  EXPECT_EQ(SerdeJSON::encodeCompact(Timestamp::earliest), "\"-009999-01-01T00:00:00Z\"");
  EXPECT_EQ(SerdeJSON::decode<Timestamp>("\"2024-05-01T12:30:00+02:00\""),
            Timestamp::fromRfc3339("2024-05-01T10:30:00Z"));
  for (const auto& end : {Timestamp::earliest, Timestamp::latest})
    EXPECT_EQ(SerdeJSON::decode<Timestamp>(SerdeJSON::encodeCompact(end)), end);
}

TEST(TimestampJsonTest, TextThatDoesNotParseWithAZoneIsCorruptAtItsPath) {
  using Record = std::map<std::string, Timestamp>;
  for (const char* json : {R"({"at": "2024-05-01T10:30:00"})", R"({"at": "yesterday"})"}) {
    SCOPED_TRACE(json);
    try {
      SerdeJSON::decode<Record>(json);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(error.detail(), "invalid RFC 3339 timestamp");
      EXPECT_EQ(error.codingPath(), CodingPath{CodingKey::key("at")});
    }
  }
  EXPECT_THROW(SerdeJSON::decode<Timestamp>("1714559400"), DecodingError);
}

TEST(WallClockTest, FixedAlwaysGivesItsInstant) {
  const auto instant = Timestamp::fromParts(1714559400, 123);
  const auto clock = WallClock::fixed(instant);
  EXPECT_EQ(clock.now(), instant);
  EXPECT_EQ(clock.now(), instant);
}

TEST(WallClockTest, SystemReadsTheRealClockInWholeMilliseconds) {
  using namespace std::chrono;
  const auto before = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
  const auto reading = WallClock::system().now();
  const auto after = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
  EXPECT_EQ(reading.nanoseconds() % 1000000, 0);
  EXPECT_GE(reading.milliseconds(), before);
  EXPECT_LE(reading.milliseconds(), after);
}

} // namespace
} // namespace velmora
