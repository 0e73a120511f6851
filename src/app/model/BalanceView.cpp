/*
 * Copies one balance into constants for the views, with 0 for an absent credit count.
 */
#include "app/model/BalanceView.h"

#include "app/values/QtValues.h"

namespace velmora {

// resetsAt_ reads resets_, so resets_ must stay declared before it.
BalanceView::BalanceView(const BalanceInfo& balance, QObject* parent)
    : QObject(parent), hours_(balance.hours), resets_(balance.resetsAt.has_value()),
      resetsAt_(resets_ ? qtDateTime(*balance.resetsAt) : QDateTime()), tier_(qtOptionalText(balance.tier)),
      hasCredits_(balance.creditsUsed && balance.creditsLimit),
      creditsUsed_(static_cast<double>(balance.creditsUsed.value_or(0))),
      creditsLimit_(static_cast<double>(balance.creditsLimit.value_or(0))) {}

} // namespace velmora
