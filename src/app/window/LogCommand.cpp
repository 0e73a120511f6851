/*
 * Gives the views the log command as text and puts that same text on the clipboard.
 */
#include "app/window/LogCommand.h"

#include "app/values/QtValues.h"
#include "core/foundation/Log.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velmora {

QString LogCommand::text() { return qtText(Log::showCommand()); }

void LogCommand::copy() {
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text());
}

} // namespace velmora
