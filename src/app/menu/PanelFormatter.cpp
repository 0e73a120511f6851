/*
 * Bridges QML's dates and numbers to PanelFormat, which does the formatting; dates cross as
 * milliseconds since the epoch.
 */
#include "app/menu/PanelFormatter.h"

#include "app/values/PanelFormat.h"

#include <cstdint>

namespace velmora {

namespace {
Timestamp timestampOf(const QDateTime& date) { return Timestamp::fromMilliseconds(date.toMSecsSinceEpoch()); }
} // namespace

QString PanelFormatter::lastSync(const QDateTime& instant, const QDateTime& now) {
  return PanelFormat::lastSync(timestampOf(instant), timestampOf(now));
}

QString PanelFormatter::hours(double hours) { return PanelFormat::hours(hours); }

QString PanelFormatter::number(double count) {
  // A negative count or NaN fails the comparison and gives 0, since its conversion to an unsigned
  // integer could be undefined; 12.9 becomes 12.
  return PanelFormat::number(count > 0 ? static_cast<std::uint64_t>(count) : 0);
}

QString PanelFormatter::day(const QDateTime& instant) { return PanelFormat::day(timestampOf(instant)); }

} // namespace velmora
