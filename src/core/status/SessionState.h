#pragma once

#include "core/foundation/Timestamp.h"

#include <optional>

namespace velmora {

struct LastRunInfo;
struct TokenSet;

// The state of the Plaud login as the status shows it.
class SessionState {
public:
  enum class Kind {
    // Logged in, the access token still valid.
    valid,
    // Logged in; the access token expired but a refresh can renew it.
    accessExpired,
    // A new login in the browser is needed.
    expired,
    notConnected,
    // A token file is there but cannot be read.
    unreadable,
  };

  static SessionState valid(Timestamp accessExpiresAt, Timestamp refreshExpiresAt, Timestamp obtainedAt);
  static SessionState accessExpired(Timestamp refreshExpiresAt, Timestamp obtainedAt);
  static SessionState expired(Timestamp refreshExpiresAt);
  static SessionState notConnected() { return SessionState(Kind::notConnected); }
  static SessionState unreadable() { return SessionState(Kind::unreadable); }

  // The state of stored tokens at `now`. A last run refused for the login
  // after these tokens were stored means their refresh was refused. At the
  // very instant of an expiry the token counts as expired.
  static SessionState of(const std::optional<TokenSet>& tokens, Timestamp now,
                         const std::optional<LastRunInfo>& lastRun);

  Kind kind() const { return kind_; }
  bool isLoggedIn() const { return kind_ == Kind::valid || kind_ == Kind::accessExpired; }
  // Only while valid.
  const std::optional<Timestamp>& accessExpiresAt() const { return accessExpiresAt_; }
  // While valid, access-expired or expired.
  const std::optional<Timestamp>& refreshExpiresAt() const { return refreshExpiresAt_; }
  // While logged in.
  const std::optional<Timestamp>& obtainedAt() const { return obtainedAt_; }

  bool operator==(const SessionState&) const = default;

private:
  explicit SessionState(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<Timestamp> accessExpiresAt_;
  std::optional<Timestamp> refreshExpiresAt_;
  std::optional<Timestamp> obtainedAt_;
};

} // namespace velmora
