/*
 * Flattens a live reading into Qt values: three numbers from its balance and the instant it was
 * checked.
 */
#include "app/model/LiveBalanceView.h"

#include "app/values/QtValues.h"

namespace velmora {

LiveBalanceView::LiveBalanceView(const LiveBalance& live, QObject* parent)
    : QObject(parent), hours_(live.balance.hours), remainingCredits_(live.balance.remainingCredits),
      creditsPerMinute_(live.balance.creditsPerMinute), checkedAt_(qtDateTime(live.checkedAt)) {}

} // namespace velmora
