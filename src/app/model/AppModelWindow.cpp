/*
 * Opens the main window through an action that may be installed after the first request, and stops
 * playback when that window closes.
 */
#include "app/model/AppModel.h"

#include <utility>

namespace velmora {

void AppModel::mainWindowClosed() {
  session_.services().player().stop();
  Q_EMIT windowClosed();
}

void AppModel::setOpenWindowAction(std::function<void(const std::string&)> action) {
  openWindowAction_ = std::move(action);
  // An earlier request is answered once.
  if (openMainPending_ && openWindowAction_) {
    openMainPending_ = false;
    openWindowAction_("main");
  }
}

void AppModel::showMainWindow() {
  if (openWindowAction_)
    openWindowAction_("main");
  else
    openMainPending_ = true;
}

} // namespace velmora
