/*
 * Joins a balance with the subscription's character count and limit, which become the credits.
 */
#include "core/status/LiveBalance.h"

#include "core/speech/Subscription.h"

namespace velmora {

LiveBalance LiveBalance::of(const Balance& balance, const Subscription& subscription, Timestamp checkedAt) {
  return {balance, checkedAt, subscription.characterCount, subscription.characterLimit};
}

} // namespace velmora
