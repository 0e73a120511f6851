#pragma once

#include "core/foundation/Timestamp.h"

#include <string>
#include <string_view>

namespace velmora {

// An instant as the status writes it in the given time zone (an identifier
// such as "Europe/Berlin"): "HH:mm" when it falls on the calendar day of
// `now`, else "d MMM HH:mm". Never a year.
std::string localTimeText(Timestamp time, Timestamp now, std::string_view timeZone);

} // namespace velmora
