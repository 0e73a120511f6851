/*
 * Keeps the pane shown and passes requests to show the window to an action installed from outside.
 * Both openMain overloads settle the pane first and then go through showMainWindow, so the window
 * comes up at the right pane.
 */
#include "app/window/MainWindowModel.h"

#include "app/values/QtValues.h"

#include <utility>

namespace velmora {

void MainWindowModel::setPane(MainPane pane) {
  if (pane_ == pane) return;
  pane_ = pane;
  Q_EMIT paneChanged();
}

QList<MainPane> MainWindowModel::panes() { return {allMainPanes.begin(), allMainPanes.end()}; }

QString MainWindowModel::paneName(MainPane pane) { return qtText(rawValue(pane)); }

QString MainWindowModel::paneTitle(MainPane pane) { return qtText(title(pane)); }

QString MainWindowModel::paneIcon(MainPane pane) { return qtText(LineIcons::name(icon(pane))); }

QString MainWindowModel::paneView(MainPane pane) { return qtText(viewFile(pane)); }

void MainWindowModel::openMain(MainPane pane) {
  setPane(pane);
  showMainWindow();
}

void MainWindowModel::openMain(const QString& pane) {
  if (const auto known = mainPaneFromRawValue(pane.toStdString())) setPane(*known);
  showMainWindow();
}

void MainWindowModel::showMainWindow() {
  if (openWindowAction_)
    openWindowAction_("main");
  else
    openMainPending_ = true;
}

void MainWindowModel::setOpenWindowAction(std::function<void(const std::string&)> action) {
  openWindowAction_ = std::move(action);
  // Several early requests share the one flag and open the window once. An empty action leaves the
  // flag set for the next one.
  if (openMainPending_ && openWindowAction_) {
    openMainPending_ = false;
    openWindowAction_("main");
  }
}

} // namespace velmora
