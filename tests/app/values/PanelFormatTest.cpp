/*
 * Pins the exact texts PanelFormat makes for durations, numbers, credit balances and instants. The
 * cases sit on the edges where a text changes: a full minute, a full hour, local midnight, a
 * used-up balance. Place carries the locale and the time zone separately, so tests vary one and
 * keep the other. Instants are written in UTC and expected in local time.
 */
#include "app/values/PanelFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using PanelFormat::Place;

// British formats with a zone that is one hour ahead of UTC in winter, so a text made in UTC by
// mistake differs from the expected one.
const Place britain{"en_GB", "Europe/Berlin"};

// The text must be a valid RFC 3339 instant, since the result is used without a check.
Timestamp at(std::string_view text) { return *Timestamp::fromRfc3339(text); }

TEST(PanelFormatTest, Durations) {
  struct Case {
    std::uint64_t milliseconds;
    const char* text;
  };
  // Durations are cut, not rounded: 59,999 ms is still "<1 min" and 3,599,999 ms is 59 min. Zero
  // has a text of its own, and from one hour on the minutes take two digits, so 3,660,000 ms gives
  // "1 h 01 min".
  for (const auto& [milliseconds, text] :
       {Case{0, "0 min"}, Case{1, "<1 min"}, Case{59'999, "<1 min"}, Case{60'000, "1 min"},
        Case{3'599'999, "59 min"}, Case{3'600'000, "1 h 00 min"}, Case{3'660'000, "1 h 01 min"},
        Case{36'000'000, "10 h 00 min"}, Case{45'000'000, "12 h 30 min"}}) {
    SCOPED_TRACE(milliseconds);
    EXPECT_EQ(PanelFormat::duration(milliseconds), QString::fromUtf8(text));
  }
}

TEST(PanelFormatTest, HoursAndCountsFollowTheLocale) {
  EXPECT_EQ(PanelFormat::hours(3, britain), "3.0");
  // Rounded to one decimal, not cut: 3.46 becomes 3.5.
  EXPECT_EQ(PanelFormat::hours(3.46, britain), "3.5");
  EXPECT_EQ(PanelFormat::hours(1234.5, britain), "1,234.5");
  EXPECT_EQ(PanelFormat::hours(1234.5, {"de_DE", ""}), "1.234,5");
  EXPECT_EQ(PanelFormat::number(12'500, britain), "12,500");
  EXPECT_EQ(PanelFormat::number(12'500, {"de_DE", ""}), "12.500");
  // The largest 64-bit value must keep all its digits, which a detour through a signed integer or
  // a double would lose.
  EXPECT_EQ(PanelFormat::number(std::numeric_limits<std::uint64_t>::max(), britain),
            "18,446,744,073,709,551,615");
}

TEST(PanelFormatTest, Balance) {
  using Count = std::optional<std::uint64_t>;
  struct Case {
    double hours;
    Count used;
    Count limit;
    const char* text;
  };
  // With both numbers known the text is limit minus used: 15,000 - 2,500 = 12,500. Using 12,000 of
  // 10,000 must give 0, where a plain unsigned subtraction would wrap to a huge number. A limit of
  // 0, or either number missing, falls back to the hours.
  for (const auto& [hours, used, limit, text] : {
           Case{3, 2'500, 15'000, "12,500 credits"},
           Case{3, 12'000, 10'000, "0 credits"},
           Case{3, 10'000, 10'000, "0 credits"},
           Case{3, 1, 0, "about 3.0 hours"},
           Case{3.5, std::nullopt, 10'000, "about 3.5 hours"},
           Case{3.5, 10, std::nullopt, "about 3.5 hours"},
           Case{0, std::nullopt, std::nullopt, "about 0.0 hours"},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PanelFormat::balance(hours, used, limit, britain), QString::fromUtf8(text));
  }
}

TEST(PanelFormatTest, DayInTheLocalesOrder) {
  const auto instant = at("2025-03-12T10:00:00Z");
  EXPECT_EQ(PanelFormat::day(instant, britain), "12 Mar");
  EXPECT_EQ(PanelFormat::day(instant, {"en_US", "Europe/Berlin"}), "Mar 12");
  // In the user's time zone: late on the 11th in New York.
  EXPECT_EQ(PanelFormat::day(at("2025-03-12T02:00:00Z"), {"en_GB", "America/New_York"}), "11 Mar");
}

TEST(PanelFormatTest, LastSyncJudgesTodayAndYesterdayAgainstNow) {
  // Far from the clock of the machine that runs the test: "yesterday" must
  // follow `now` as "today" does, or the two could name the same day.
  const auto now = at("2001-03-12T09:00:00Z"); // 10:00 in Berlin
  struct Case {
    const char* instant;
    const char* text;
  };
  // Berlin's 12 March runs from 23:00 UTC on the 11th to 23:00 UTC on the 12th, and the cases lie
  // on both sides of each midnight. An instant later than now still counts as today at 21:00 UTC,
  // but at 23:00 UTC it is the 13th and gets its date.
  for (const auto& [instant, text] : {
           Case{"2001-03-12T07:00:00Z", "today 08:00"},
           Case{"2001-03-11T23:30:00Z", "today 00:30"}, // after midnight in Berlin, before it in UTC
           Case{"2001-03-11T22:59:00Z", "yesterday 23:59"},
           Case{"2001-03-10T23:00:00Z", "yesterday 00:00"},
           Case{"2001-03-10T22:59:00Z", "10 Mar 23:59"},
           Case{"2001-03-12T21:00:00Z", "today 22:00"},
           Case{"2001-03-12T23:00:00Z", "13 Mar 00:00"},
       }) {
    SCOPED_TRACE(instant);
    EXPECT_EQ(PanelFormat::lastSync(at(instant), now, britain), QString::fromUtf8(text));
  }
}

TEST(PanelFormatTest, LastSyncAcrossAChangeOfTheClocks) {
  // Berlin moved to summer time in the night to 25 March 2001: that day had 23 hours.
  const auto now = at("2001-03-25T21:00:00Z"); // 23:00 summer time
  // Midnight lies only 22 hours before now although the clock shows 23:00. Counting back 23 hours
  // would reach 22:00 UTC and take the 22:59 of the next line for today.
  EXPECT_EQ(PanelFormat::lastSync(at("2001-03-24T23:00:00Z"), now, britain), "today 00:00");
  EXPECT_EQ(PanelFormat::lastSync(at("2001-03-24T22:59:00Z"), now, britain), "yesterday 23:59");
}

TEST(PanelFormatTest, RecordedIsAFixedFormInTheTimeZone) {
  // One hour ahead of UTC, this instant already falls on the next day.
  EXPECT_EQ(PanelFormat::recorded(at("2024-01-01T23:00:00Z"), britain), "2024-01-02 00:00");
  EXPECT_EQ(PanelFormat::recorded(at("2025-03-05T08:07:00Z"), britain), "2025-03-05 09:07");
  // The seconds are dropped, not rounded: 22:45:59 stays at minute 45.
  EXPECT_EQ(PanelFormat::recorded(at("2025-11-25T22:45:59Z"), britain), "2025-11-25 23:45");
  // The locale does not change it; the time zone does.
  EXPECT_EQ(PanelFormat::recorded(at("2025-03-05T08:07:00Z"), {"ar_EG", "Europe/Berlin"}),
            "2025-03-05 09:07");
  EXPECT_EQ(PanelFormat::recorded(at("2025-03-05T08:07:00Z"), {"en_GB", "Asia/Tokyo"}), "2025-03-05 17:07");
}

TEST(PanelFormatTest, RecordedLongFollowsTheLocale) {
  const auto instant = at("2025-03-05T08:07:00Z");
  EXPECT_EQ(PanelFormat::recordedLong(instant, britain), "5 Mar 2025, 09:07");
  const auto american = PanelFormat::recordedLong(instant, {"en_US", "Europe/Berlin"});
  // Start and end are checked apart, so the kind of space before AM, which differs between
  // versions of the locale data, does not matter.
  EXPECT_TRUE(american.startsWith("Mar 5, 2025, 9:07")) << american.toStdString();
  EXPECT_TRUE(american.endsWith("AM")) << american.toStdString();
}

} // namespace
} // namespace velmora
