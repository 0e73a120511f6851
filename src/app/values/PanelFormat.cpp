/*
 * Turns numbers and instants into display text, mostly through ICU. Each call resolves its locale
 * and time zone from the given place, builds the ICU objects it needs and drops them again, so no
 * formatter is kept between calls. ICU reports failure through a status that later calls check,
 * and each helper turns a failure into a fallback: an empty text, no day, plain digits or a zero
 * field.
 */
#include "app/values/PanelFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace velmora::PanelFormat {

namespace {

// The length is passed because ICU's buffer need not end in a null character.
QString toQString(const icu::UnicodeString& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

icu::Locale localeOf(const Place& place) {
  return place.locale.empty() ? icu::Locale::getDefault() : icu::Locale(place.locale.c_str());
}

// The caller must hand the result to an ICU object that adopts it. A name ICU does not know gives
// a zone that behaves as GMT, not null.
icu::TimeZone* newTimeZone(const Place& place) {
  return place.timeZone.empty() ? icu::TimeZone::createDefault()
                                : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.timeZone));
}

// ICU counts milliseconds since the epoch as a double: 1 s and 500,000,000 ns give 1500.
UDate dateOf(Timestamp instant) { return double(instant.seconds()) * 1000 + instant.nanoseconds() / 1e6; }

QString formatted(icu::DateFormat* format, Timestamp instant, const Place& place) {
  if (!format) return {};
  // The format takes ownership of the zone, while the format itself stays the caller's.
  format->adoptTimeZone(newTimeZone(place));
  icu::UnicodeString text;
  format->format(dateOf(instant), text);
  return toQString(text);
}

// The locale's best pattern for the fields of an ICU skeleton.
QString withSkeleton(const char* skeleton, Timestamp instant, const Place& place) {
  UErrorCode status = U_ZERO_ERROR;
  const auto locale = localeOf(place);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const auto pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  return formatted(&format, instant, place);
}

QString timeOfDay(Timestamp instant, const Place& place) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(place)));
  return formatted(format.get(), instant, place);
}

// The local calendar day, as a number that grows by one from day to day.
std::optional<std::int32_t> localDay(Timestamp instant, const Place& place) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone, also when its creation fails.
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(newTimeZone(place), status));
  if (U_FAILURE(status)) return std::nullopt;
  calendar->setTime(dateOf(instant), status);
  // This day number changes at midnight in the calendar's zone, not at noon as the astronomers'
  // does.
  const auto day = calendar->get(UCAL_JULIAN_DAY, status);
  if (U_FAILURE(status)) return std::nullopt;
  return day;
}

QString twoDigits(std::int32_t value) { return QString::number(value).rightJustified(2, u'0'); }

} // namespace

QString hours(double value, const Place& place) {
  UErrorCode status = U_ZERO_ERROR;
  const auto text = icu::number::NumberFormatter::withLocale(localeOf(place))
                        .precision(icu::number::Precision::fixedFraction(1))
                        .formatDouble(value, status)
                        .toString(status);
  // The fallback has a point and no grouping, whatever the locale.
  return U_FAILURE(status) ? QString::number(value, 'f', 1) : toQString(text);
}

QString number(std::uint64_t count, const Place& place) {
  UErrorCode status = U_ZERO_ERROR;
  // As decimal digits: the full range of the count does not fit ICU's int64.
  const auto digits = std::to_string(count);
  const auto text =
      icu::number::NumberFormatter::withLocale(localeOf(place))
          .formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status)
          .toString(status);
  return U_FAILURE(status) ? QString::fromStdString(digits) : toQString(text);
}

QString balance(double hoursLeft, std::optional<std::uint64_t> creditsUsed,
                std::optional<std::uint64_t> creditsLimit, const Place& place) {
  if (creditsUsed && creditsLimit && *creditsLimit != 0) {
    // Compared before subtracting, as the counts are unsigned: 120 used of 100 gives 0 instead of
    // wrapping round.
    const auto left = *creditsLimit > *creditsUsed ? *creditsLimit - *creditsUsed : 0;
    return number(left, place) + QStringLiteral(" credits");
  }
  return QStringLiteral("about ") + hours(hoursLeft, place) + QStringLiteral(" hours");
}

QString day(Timestamp instant, const Place& place) { return withSkeleton("dMMM", instant, place); }

QString lastSync(Timestamp instant, Timestamp now, const Place& place) {
  const auto time = timeOfDay(instant, place);
  const auto instantDay = localDay(instant, place);
  const auto today = localDay(now, place);
  // Today and yesterday are both judged against `now`, so that the two can
  // never disagree about which day it is.
  if (instantDay && today && *instantDay == *today) return QStringLiteral("today ") + time;
  // Day numbers run on across months and years, so 31 December is yesterday on 1 January. A later
  // day, or one that could not be worked out, gets the dated form below.
  if (instantDay && today && *instantDay == *today - 1) return QStringLiteral("yesterday ") + time;
  return day(instant, place) + u' ' + time;
}

QString recorded(Timestamp instant, const Place& place) {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(newTimeZone(place), status);
  calendar.setTime(dateOf(instant), status);
  // A field the calendar cannot give counts as 0.
  const auto field = [&](UCalendarDateFields which, std::int32_t offset = 0) {
    // A status of its own for each field, so that one failure does not turn the later fields into
    // 0.
    UErrorCode fieldStatus = U_ZERO_ERROR;
    const auto value = calendar.get(which, fieldStatus);
    return U_FAILURE(status) || U_FAILURE(fieldStatus) ? 0 : value + offset;
  };
  // ICU counts months from 0, hence the offset: March is 2 and becomes "03".
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(field(UCAL_YEAR))
      .arg(twoDigits(field(UCAL_MONTH, 1)), twoDigits(field(UCAL_DATE)), twoDigits(field(UCAL_HOUR_OF_DAY)),
           twoDigits(field(UCAL_MINUTE)));
}

QString recordedLong(Timestamp instant, const Place& place) {
  // The "j" asks for the hour in the locale's preferred cycle, 12 or 24 hours.
  return withSkeleton("yMMMdjm", instant, place);
}

QString duration(std::uint64_t milliseconds) {
  // Exactly 0 is left out here and comes out as "0 min".
  if (milliseconds >= 1 && milliseconds < 60'000) return QStringLiteral("<1 min");
  // 3,900,000 ms is 65 whole minutes, so 5 remain beside 1 hour: "1 h 05 min".
  const auto minutes = milliseconds / 60'000 % 60;
  const auto hours = milliseconds / 3'600'000;
  if (hours == 0) return QStringLiteral("%1 min").arg(minutes);
  return QStringLiteral("%1 h %2 min").arg(hours).arg(twoDigits(static_cast<std::int32_t>(minutes)));
}

} // namespace velmora::PanelFormat
