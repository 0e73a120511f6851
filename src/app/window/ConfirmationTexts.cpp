/*
 * Hands the core's confirmation wording to QML: each call asks the core for its text and converts
 * it from UTF-8, so no wording is kept here.
 */
#include "app/window/ConfirmationTexts.h"

#include "app/values/QtValues.h"
#include "core/status/DeleteConfirmation.h"
#include "core/status/RetranscribeConfirmation.h"

namespace velmora {

QString ConfirmationTexts::leftoverNote() { return qtText(RetranscribeConfirmation::leftoverNote); }

QString ConfirmationTexts::retranscribeTitle(int count) {
  return qtText(RetranscribeConfirmation::title(count));
}

QString ConfirmationTexts::retranscribeMessage(const QString& summary) {
  // The summary goes to the core as UTF-8, and the finished message comes back as a QString.
  return qtText(RetranscribeConfirmation::message(summary.toStdString()));
}

QString ConfirmationTexts::deleteTitle(int count) { return qtText(DeleteConfirmation::title(count)); }

QString ConfirmationTexts::deleteMessage(int count, bool fromPlaud) {
  return qtText(DeleteConfirmation::message(count, fromPlaud));
}

} // namespace velmora
