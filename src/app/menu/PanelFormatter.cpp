#include "app/menu/PanelFormatter.h"

#include "app/menu/PanelFormat.h"

namespace velmora {

namespace {
Timestamp timestampOf(const QDateTime& date) { return Timestamp::fromMilliseconds(date.toMSecsSinceEpoch()); }
} // namespace

QString PanelFormatter::lastSync(const QDateTime& instant, const QDateTime& now) {
  return PanelFormat::lastSync(timestampOf(instant), timestampOf(now));
}

} // namespace velmora
