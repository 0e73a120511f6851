/*
 * Converts the core's import wording to a QString each time it is read.
 */
#include "app/window/ImportTexts.h"

#include "app/values/QtValues.h"
#include "core/jobs/ImportText.h"

namespace velmora {

QString ImportTexts::button() { return qtText(ImportText::button); }

QString ImportTexts::cancelHelp() { return qtText(ImportText::cancelHelp); }

} // namespace velmora
