/*
 * Turns a session state into the texts and dates that QML reads: the kind as its case name, and
 * the end of renewal as a flag with a date.
 */
#include "app/model/SessionView.h"

#include "app/values/QtValues.h"

#include <string_view>

namespace velmora {

namespace {

std::string_view kindName(SessionState::Kind kind) {
  switch (kind) {
  case SessionState::Kind::valid:
    return "valid";
  case SessionState::Kind::accessExpired:
    return "accessExpired";
  case SessionState::Kind::expired:
    return "expired";
  case SessionState::Kind::notConnected:
    return "notConnected";
  case SessionState::Kind::unreadable:
    return "unreadable";
  }
  // A value outside the named kinds reads as not connected.
  return "notConnected";
}

} // namespace

// The flag is declared before the date and so is set first, which the date's initializer relies
// on; without an expiry the date stays invalid.
SessionView::SessionView(const SessionState& session, QObject* parent)
    : QObject(parent), kind_(qtText(kindName(session.kind()))),
      hasRefreshExpiry_(session.refreshExpiresAt().has_value()),
      refreshExpiresAt_(hasRefreshExpiry_ ? qtDateTime(*session.refreshExpiresAt()) : QDateTime()) {}

} // namespace velmora
