/*
 * Formats a time in a given zone, with one pattern if it falls on the same calendar day as now in
 * that zone and another if not. The same calendar serves the day comparison and the formatting, so
 * both use one zone.
 */
#include "core/status/LocalTimeText.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace velmora {

namespace {

UDate icuDate(Timestamp time) {
  // ICU counts milliseconds as a double: 10 s and 500000000 ns give 10500.0.
  return (static_cast<double>(time.seconds()) + time.nanoseconds() / 1e9) * 1000.0;
}

// The day of the year alone is not enough: 1 February is day 32 in every year. ICU counts years
// within an era, hence the era.
struct Day {
  std::int32_t era;
  std::int32_t year;
  std::int32_t dayOfYear;
  bool operator==(const Day&) const = default;
};

Day dayOf(icu::Calendar& calendar, UDate date) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(date, status);
  return {calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
          calendar.get(UCAL_DAY_OF_YEAR, status)};
}

} // namespace

std::string localTimeText(Timestamp time, Timestamp now, std::string_view timeZone) {
  return localTimeText(time, now, timeZone, "HH:mm", "d MMM HH:mm");
}

std::string localTimeText(Timestamp time, Timestamp now, std::string_view timeZone,
                          std::string_view sameDayPattern, std::string_view otherDayPattern) {
  const auto zoneID = icu::UnicodeString::fromUTF8(
      icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())));
  // For an unknown ID, ICU returns a zone that behaves like GMT, not null.
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneID));
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(*zone, status);
  // Calendar days count, not elapsed time: 23:50 and 00:10 are different days.
  const bool sameDay = dayOf(calendar, icuDate(time)) == dayOf(calendar, icuDate(now));
  // A fixed locale keeps month names English whatever the system's language.
  const icu::Locale posix("en_US_POSIX");
  const auto pattern = sameDay ? sameDayPattern : otherDayPattern;
  icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                   pattern.data(), static_cast<std::int32_t>(pattern.size()))),
                               posix, status);
  // Without this the format would use the system's default zone.
  format.setCalendar(calendar);
  icu::UnicodeString text;
  format.format(icuDate(time), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

} // namespace velmora
