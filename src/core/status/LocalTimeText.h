#pragma once

#include "core/foundation/Timestamp.h"

#include <string>
#include <string_view>

namespace velmora {

// An instant as the status writes it in the given time zone (an identifier
// such as "Europe/Berlin"): "HH:mm" when it falls on the calendar day of
// `now`, else "d MMM HH:mm". Never a year.
std::string localTimeText(Timestamp time, Timestamp now, std::string_view timeZone);
// The same with the date patterns (ICU's, fixed locale "en_US_POSIX") for
// an instant on the day of `now` and for any other.
std::string localTimeText(Timestamp time, Timestamp now, std::string_view timeZone,
                          std::string_view sameDayPattern, std::string_view otherDayPattern);

} // namespace velmora
