#include "app/window/MainWindowModel.h"

#include "app/values/QtValues.h"

#include <utility>

namespace velmora {

void MainWindowModel::setPane(MainPane pane) {
  if (pane_ == pane) return;
  pane_ = pane;
  Q_EMIT paneChanged();
}

QString MainWindowModel::paneName() const { return qtText(rawValue(pane_)); }

void MainWindowModel::setPaneName(const QString& pane) {
  if (const auto known = mainPaneFromRawValue(pane.toStdString())) setPane(*known);
}

void MainWindowModel::openMain(std::optional<MainPane> pane) {
  if (pane) setPane(*pane);
  showMainWindow();
}

void MainWindowModel::openMain(const QString& pane) {
  openMain(pane.isEmpty() ? std::nullopt : mainPaneFromRawValue(pane.toStdString()));
}

void MainWindowModel::showMainWindow() {
  if (openWindowAction_)
    openWindowAction_("main");
  else
    openMainPending_ = true;
}

void MainWindowModel::setOpenWindowAction(std::function<void(const std::string&)> action) {
  openWindowAction_ = std::move(action);
  if (openMainPending_ && openWindowAction_) {
    openMainPending_ = false;
    openWindowAction_("main");
  }
}

} // namespace velmora
