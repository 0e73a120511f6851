// The main window's panes.
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"
#include "app/model/QtValues.h"

namespace velmora {

void AppModel::openMain(std::optional<MainPane> pane) {
  // Set before the window is shown, so it comes up on the wanted pane. Without a pane the current
  // one stays.
  if (pane) setPane(*pane);
  showMainWindow();
}

void AppModel::openMain(const QString& pane) {
  // An unknown name ends like an empty one: the window opens on its current pane.
  openMain(pane.isEmpty() ? std::nullopt : mainPaneFromRawValue(pane.toStdString()));
}

void AppModel::setPane(MainPane pane) {
  if (assignChanged(pane_, pane)) Q_EMIT paneChanged();
}

// Views.

QString AppModel::paneName() const { return qtText(rawValue(pane_)); }

void AppModel::setPaneName(const QString& pane) {
  // Unknown names leave the pane as it is.
  if (const auto known = mainPaneFromRawValue(pane.toStdString())) setPane(*known);
}

} // namespace velmora
