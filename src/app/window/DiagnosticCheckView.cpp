/*
 * Copies a check's kind, outcome and message into Qt types at construction, so the view does not
 * need the check afterwards.
 */
#include "app/window/DiagnosticCheckView.h"

#include "app/values/QtValues.h"

namespace velmora {

DiagnosticCheckView::DiagnosticCheckView(const DiagnosticCheck& check, QObject* parent)
    : QObject(parent), kind_(qtText(rawValue(check.kind))), ok_(check.ok),
      message_(QString::fromStdString(check.message)) {}

} // namespace velmora
