/*
 * Copies the status once, at construction; the properties are CONSTANT and send no change signal,
 * so a later status needs another view.
 */
#include "app/window/UpdateStatusView.h"

#include "app/values/QtValues.h"

namespace velmora {

UpdateStatusView::UpdateStatusView(const UpdateStatus& status, QObject* parent)
    : QObject(parent), checking_(status.checking), environmentAllows_(status.environmentAllows),
      downloadable_(status.downloadable() ? qtText(status.downloadable()->description()) : QString()),
      menuTitle_(qtOptionalText(status.menuTitle())) {}

} // namespace velmora
