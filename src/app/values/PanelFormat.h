#pragma once

#include "core/foundation/Timestamp.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// The short texts of hours, counts, balances, days, the last sync, start
// times and lengths that the panel and the windows show, so that every view
// shows them alike. Locale-aware texts follow the user's locale as ICU reads
// it; instants are shown in the user's time zone. Pure: nothing fails.
namespace velmora::PanelFormat {

// The locale and time zone to format for, by ICU's names; empty means the
// user's own. Tests name them.
struct Place {
  std::string locale;
  std::string timeZone;
};

// One fractional digit, always written: "3.5", "3.0", "1,234.5".
QString hours(double hours, const Place& place = {});
// The count with the locale's grouping: "12,500".
QString number(std::uint64_t count, const Place& place = {});
// The transcription balance: the credits left (never below 0) followed by
// " credits" when both credit counts are known and the limit is not 0, else
// "about " + the hours + " hours".
QString balance(double hours, std::optional<std::uint64_t> creditsUsed,
                std::optional<std::uint64_t> creditsLimit, const Place& place = {});
// The day of the month with the abbreviated month, in the locale's order:
// "12 Mar" or "Mar 12".
QString day(Timestamp instant, const Place& place = {});
// When the last sync was, judged against `now`: "today " or "yesterday "
// before the locale's short time, else the day and the time.
QString lastSync(Timestamp instant, Timestamp now, const Place& place = {});
// A fixed form in the Gregorian calendar, whatever the locale:
// "2025-03-05 09:07".
QString recorded(Timestamp instant, const Place& place = {});
// The locale's date and time with day, abbreviated month, year, hour and minute.
QString recordedLong(Timestamp instant, const Place& place = {});
// "<1 min" under a minute, "42 min" under an hour, else "1 h 05 min";
// whole minutes, never rounded up.
QString duration(std::uint64_t milliseconds);

} // namespace velmora::PanelFormat
