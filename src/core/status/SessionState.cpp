/*
 * Derives the login state from the stored tokens, the clock and the last run. The decision is made
 * in of(), which hands over to the factories; each sets just the times its state has, so the
 * remaining getters stay empty.
 */
#include "core/status/SessionState.h"

#include "core/foundation/Outcome.h"
#include "core/plaud/TokenSet.h"
#include "core/status/LastRunInfo.h"

namespace velmora {

SessionState SessionState::valid(Timestamp accessExpiresAt, Timestamp refreshExpiresAt,
                                 Timestamp obtainedAt) {
  SessionState state(Kind::valid);
  state.accessExpiresAt_ = accessExpiresAt;
  state.refreshExpiresAt_ = refreshExpiresAt;
  state.obtainedAt_ = obtainedAt;
  return state;
}

SessionState SessionState::accessExpired(Timestamp refreshExpiresAt, Timestamp obtainedAt) {
  SessionState state(Kind::accessExpired);
  state.refreshExpiresAt_ = refreshExpiresAt;
  state.obtainedAt_ = obtainedAt;
  return state;
}

SessionState SessionState::expired(Timestamp refreshExpiresAt) {
  SessionState state(Kind::expired);
  state.refreshExpiresAt_ = refreshExpiresAt;
  return state;
}

SessionState SessionState::of(const std::optional<TokenSet>& tokens, Timestamp now,
                              const std::optional<LastRunInfo>& lastRun) {
  if (!tokens) return notConnected();
  const auto obtainedAt = tokens->obtainedAt();
  const auto refreshExpiresAt = tokens->refreshExpiresAt();
  // Tokens stored at 10:00 and a refused run finished at 10:05 give expired, whatever the expiry
  // times say. Tokens stored at 10:10 make that run too old to count.
  const bool refreshRefused = lastRun && lastRun->exitCode == exitCode(Outcome::notAuthenticated) &&
                              lastRun->finishedAt >= obtainedAt;
  // Tested before the access token, so that one still valid does not hide a refused or expired
  // refresh.
  if (refreshRefused || now >= refreshExpiresAt) return expired(refreshExpiresAt);
  const auto accessExpiresAt = tokens->accessExpiresAt();
  if (now < accessExpiresAt) return valid(accessExpiresAt, refreshExpiresAt, obtainedAt);
  return accessExpired(refreshExpiresAt, obtainedAt);
}

} // namespace velmora
