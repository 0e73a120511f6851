#pragma once

#include "app/services/LoginItem.h"

#include <QStringList>

namespace velmora {

// Who started the application: the user (from the application menu, a
// terminal, a file manager), who expects its window, or the desktop at
// login, which leaves it in the tray.
enum class LaunchKind { byUser, atLogin };

inline LaunchKind launchKindOf(const QStringList& arguments) {
  return arguments.contains(QString::fromLatin1(LoginItem::startArgument)) ? LaunchKind::atLogin
                                                                           : LaunchKind::byUser;
}

} // namespace velmora
