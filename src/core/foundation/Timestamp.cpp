/*
 * Converts instants between RFC 3339 text, milliseconds, floating-point seconds and calendar
 * dates, and does arithmetic on them. An instant is whole seconds since 1970 plus 0 to 999,999,999
 * nanoseconds counted forward, so half a second before 1970 is -1 and 500,000,000. Parsing and
 * arithmetic end in fromParts, which restores that form and clamps to the range from earliest to
 * latest. Text passes through daysFromCivil on the way in and civilFromDays on the way out.
 */
#include "core/foundation/Timestamp.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t secondsPerDay = 86'400;
// The first second of year -9999 and the last of year 9999, the same years that the parser
// accepts.
constexpr std::int64_t earliestSeconds = -377'705'116'800;
constexpr std::int64_t latestSeconds = 253'402'300'799;
constexpr std::int32_t lastNanosecond = 999'999'999;

// Rounds down where C++ division rounds towards zero: -1 by 86,400 gives -1, not 0. The divisor
// must be positive.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  auto quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Year 5 becomes "0005" and year -5 becomes "-000005".
std::string yearText(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{}{:06}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

// One pass over the text's bytes; every field is a fixed number of ASCII digits.
class Rfc3339Parser {
public:
  explicit Rfc3339Parser(std::string_view text) : text_(text) {}

  std::optional<Timestamp> parse(bool zoneRequired) {
    auto year = readYear();
    if (!year || !expect('-')) return std::nullopt;
    auto month = readDigits(2);
    if (!month || !expect('-')) return std::nullopt;
    auto day = readDigits(2);
    if (!day || !readSeparator()) return std::nullopt;
    auto hour = readDigits(2);
    if (!hour || !expect(':')) return std::nullopt;
    auto minute = readDigits(2);
    if (!minute || !expect(':')) return std::nullopt;
    auto second = readDigits(2);
    if (!second) return std::nullopt;
    // The month is checked before daysInMonth uses it as an array index.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, static_cast<unsigned>(*month)) ||
        *hour > 23 || *minute > 59 || *second > 60)
      return std::nullopt;
    auto nanoseconds = readFraction();
    if (!nanoseconds) return std::nullopt;
    auto offset = readZone(zoneRequired);
    // Text left over after the zone makes the whole timestamp invalid.
    if (!offset || position_ != text_.size()) return std::nullopt;
    const std::int64_t days =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Second 60 counts as 59, so a leap second reads as the one before it. The offset is
    // subtracted to reach UTC: 12:00+02:00 is 10:00Z.
    const std::int64_t seconds =
        days * secondsPerDay + *hour * 3600 + *minute * 60 + std::min<std::int64_t>(*second, 59) - *offset;
    return Timestamp::fromParts(seconds, *nanoseconds);
  }

private:
  bool atEnd() const { return position_ >= text_.size(); }
  // The text may itself contain a NUL byte, so a NUL from here does not prove the end; atEnd does.
  char peek() const { return atEnd() ? '\0' : text_[position_]; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool expect(char wanted) {
    if (peek() != wanted || atEnd()) return false;
    ++position_;
    return true;
  }

  std::optional<std::int64_t> readDigits(std::size_t count) {
    // The position never passes the end, so this unsigned subtraction cannot wrap.
    if (text_.size() - position_ < count) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[position_ + i];
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    position_ += count;
    return value;
  }

  // Four digits; or, as the writer puts years before 0 within the clamped
  // range, "-" and six digits, so that every written timestamp reads back.
  std::optional<std::int64_t> readYear() {
    if (peek() != '-') return readDigits(4);
    ++position_;
    auto magnitude = readDigits(6);
    // "-000000" is refused; year 0 is written "0000".
    if (!magnitude || *magnitude < 1 || *magnitude > 9999) return std::nullopt;
    return -*magnitude;
  }

  bool readSeparator() {
    char c = peek();
    if (atEnd() || (c != 'T' && c != 't' && c != ' ')) return false;
    ++position_;
    return true;
  }

  // Nanoseconds of an optional fraction of 1 to 9 digits; none when malformed.
  std::optional<std::int64_t> readFraction() {
    if (atEnd() || (peek() != '.' && peek() != ',')) return 0;
    ++position_;
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (!atEnd() && isDigit(peek())) {
      // A tenth digit makes the text invalid; it is not rounded away.
      if (++digits > 9) return std::nullopt;
      value = value * 10 + (peek() - '0');
      ++position_;
    }
    if (digits == 0) return std::nullopt;
    // Pads to nine digits: ".5" gives 5, then 500,000,000.
    for (auto i = digits; i < 9; ++i) value *= 10;
    return value;
  }

  // The zone's offset east of UTC in seconds; none when the text is invalid.
  std::optional<std::int64_t> readZone(bool zoneRequired) {
    char c = peek();
    if (!atEnd() && (c == 'Z' || c == 'z')) {
      ++position_;
      return 0;
    }
    if (atEnd() || (c != '+' && c != '-')) {
      if (zoneRequired) return std::nullopt;
      return 0;
    }
    ++position_;
    auto hours = readDigits(2);
    if (!hours || *hours > 23) return std::nullopt;
    std::int64_t minutes = 0;
    // Minutes and their colon are optional: "+02", "+0200" and "+02:00" give 7200, while "+02:"
    // fails.
    if (!atEnd()) {
      if (peek() == ':') ++position_;
      auto read = readDigits(2);
      if (!read || *read > 59) return std::nullopt;
      minutes = *read;
    }
    auto offset = *hours * 3600 + minutes * 60;
    return c == '-' ? -offset : offset;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

} // namespace

const Timestamp Timestamp::unixEpoch{0, 0};
const Timestamp Timestamp::earliest{earliestSeconds, 0};
const Timestamp Timestamp::latest{latestSeconds, lastNanosecond};

Timestamp Timestamp::fromParts(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t sum = 0;
  // The carry can overflow only in the direction of its own sign, so that sign picks the end.
  if (__builtin_add_overflow(seconds, nanoseconds / nanosecondsPerSecond, &sum))
    return nanoseconds < 0 ? earliest : latest;
  std::int64_t rest = nanoseconds % nanosecondsPerSecond;
  // Checked before the borrow below, which could otherwise overflow at the smallest integer.
  if (sum < earliestSeconds) return earliest;
  // Borrows a second to make the rest non-negative: 0 seconds and -1 nanosecond become -1 and
  // 999,999,999.
  if (rest < 0) {
    sum -= 1;
    rest += nanosecondsPerSecond;
  }
  // The borrow may have gone one second below the range.
  if (sum < earliestSeconds) return earliest;
  if (sum > latestSeconds) return latest;
  return Timestamp(sum, static_cast<std::int32_t>(rest));
}

Timestamp Timestamp::fromMilliseconds(std::int64_t milliseconds) {
  std::int64_t rest = milliseconds % 1000;
  // Matches the rounding down of the seconds: -1 millisecond becomes second -1 and 999
  // milliseconds.
  if (rest < 0) rest += 1000;
  return fromParts(floorDivide(milliseconds, 1000), rest * 1'000'000);
}

Timestamp Timestamp::fromDate(double secondsSince1970) {
  const double milliseconds = std::floor(secondsSince1970 * 1000);
  // 2^63 is exact as a double; every double below it converts safely.
  constexpr double limit = 9223372036854775808.0;
  // Converting a double outside the integer's range is undefined, hence the test before the cast.
  if (milliseconds >= -limit && milliseconds < limit)
    return fromMilliseconds(static_cast<std::int64_t>(milliseconds));
  return milliseconds < 0 ? earliest : Timestamp(latestSeconds, 0);
}

std::optional<Timestamp> Timestamp::fromRfc3339(std::string_view text) {
  return Rfc3339Parser(text).parse(true);
}

// Text without a zone is read as UTC; a zone that is present still counts.
std::optional<Timestamp> Timestamp::fromPlaudTime(std::string_view text) {
  return Rfc3339Parser(text).parse(false);
}

std::string Timestamp::rfc3339() const {
  // Rounding down keeps the second of the day within 0 to 86,399: second -1 is 23:59:59 of day -1.
  const std::int64_t days = floorDivide(seconds_, secondsPerDay);
  const std::int64_t secondOfDay = seconds_ - days * secondsPerDay;
  const CivilDate date = civilFromDays(days);
  std::string text = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", yearText(date.year), date.month,
                                 date.day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  if (nanoseconds_ != 0) {
    std::string fraction = fmt::format("{:09}", nanoseconds_);
    // Drops trailing zeros, so 500,000,000 is written ".5"; a digit always remains because the
    // value is not 0.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.';
    text += fraction;
  }
  text += 'Z';
  return text;
}

// Rounds down before 1970 too, since the nanoseconds count forward; the clamped range keeps the
// product within 64 bits.
std::int64_t Timestamp::milliseconds() const { return seconds_ * 1000 + nanoseconds_ / 1'000'000; }

double Timestamp::date() const {
  return static_cast<double>(seconds_) + static_cast<double>(nanoseconds_) / nanosecondsPerSecond;
}

Timestamp Timestamp::operator+(std::chrono::nanoseconds duration) const {
  const auto count = duration.count();
  // Splitting the duration first keeps both sums small, so neither can overflow before fromParts
  // clamps.
  return fromParts(seconds_ + count / nanosecondsPerSecond, nanoseconds_ + count % nanosecondsPerSecond);
}

Timestamp Timestamp::operator-(std::chrono::nanoseconds duration) const {
  const auto count = duration.count();
  // Subtracts each part instead of negating the duration, whose smallest value has no positive
  // counterpart.
  return fromParts(seconds_ - count / nanosecondsPerSecond, nanoseconds_ - count % nanosecondsPerSecond);
}

Timestamp Timestamp::addingSeconds(double seconds) const {
  if (std::isnan(seconds)) return *this;
  const double whole = std::trunc(seconds);
  // Far beyond the whole range either way: the result can only be an end.
  if (std::fabs(whole) > 1e15) return whole < 0 ? earliest : latest;
  // The fraction keeps the sign of the argument: adding -1.5 to second 10 passes 9 and
  // -500,000,000, which fromParts turns into 8.5.
  const auto nanoseconds = static_cast<std::int64_t>(std::trunc((seconds - whole) * 1e9));
  return fromParts(seconds_ + static_cast<std::int64_t>(whole), nanoseconds_ + nanoseconds);
}

double Timestamp::secondsSince(const Timestamp& other) const {
  // Subtracting as integers first keeps digits that two large doubles would lose.
  return static_cast<double>(seconds_ - other.seconds_) +
         static_cast<double>(nanoseconds_ - other.nanoseconds_) / nanosecondsPerSecond;
}

std::chrono::nanoseconds Timestamp::operator-(const Timestamp& other) const {
  using Limits = std::numeric_limits<std::int64_t>;
  const std::int64_t seconds = seconds_ - other.seconds_;
  std::int64_t total = 0;
  // A gap beyond about 292 years does not fit in 64-bit nanoseconds and becomes the nearest limit.
  if (__builtin_mul_overflow(seconds, nanosecondsPerSecond, &total) ||
      __builtin_add_overflow(total, std::int64_t{nanoseconds_ - other.nanoseconds_}, &total))
    return std::chrono::nanoseconds(seconds < 0 ? Limits::min() : Limits::max());
  return std::chrono::nanoseconds(total);
}

// Days since 1970-01-01 to a proleptic Gregorian date, on 400-year eras.
CivilDate civilFromDays(std::int64_t days) {
  // Day 0 is now 1 March of year 0. With years starting in March, the leap day comes last and
  // shifts no other month.
  days += 719'468;
  const std::int64_t era = floorDivide(days, 146'097);
  const std::int64_t dayOfEra = days - era * 146'097;
  // Takes out the leap days before dividing: day 1460, the leap day ending the fourth year, gives
  // 1459 / 365 = 3.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Day 31 gives month 1, April, and the next line makes it the 1st.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
  const auto day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February belong to the next civil year: 1970-01-01 arrives here as March-based
  // year 1969, month 1.
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isGregorianLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12; it is not checked here.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && isGregorianLeapYear(year)) ? 29 : lengths[month - 1];
}

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floorDivide(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  // March is month 0 and February 11, so 1 January gives (153 * 10 + 2) / 5 = 306 days after 1
  // March.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - 719'468;
}

JsonValue toJson(const Timestamp& timestamp) { return JsonValue::string(timestamp.rfc3339()); }

Timestamp fromJson(const JsonReader& reader, JsonType<Timestamp>) {
  auto parsed = Timestamp::fromRfc3339(reader.as<std::string>());
  // This call must not return, since the next line reads the parsed value.
  if (!parsed) reader.fail("invalid RFC 3339 timestamp");
  return *parsed;
}

WallClock WallClock::system() {
  // The clock is read whenever the function is called, not once here.
  return WallClock([] {
    using namespace std::chrono;
    // Whole milliseconds, rounded down, as every reading of the platform clock.
    auto now = floor<milliseconds>(system_clock::now());
    return Timestamp::fromMilliseconds(now.time_since_epoch().count());
  });
}

WallClock WallClock::fixed(Timestamp instant) {
  return WallClock([instant] { return instant; });
}

} // namespace velmora
