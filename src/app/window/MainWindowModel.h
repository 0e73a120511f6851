#pragma once

#include "app/window/MainPane.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The main window as the application opens it: which pane it shows, how it
// is brought forward, and its closing, after which every area puts its
// window state back.
class MainWindowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // The pane's case name; any other text is ignored.
  Q_PROPERTY(QString pane READ paneName WRITE setPaneName NOTIFY paneChanged)

public:
  using QObject::QObject;

  MainPane pane() const { return pane_; }
  void setPane(MainPane pane);
  QString paneName() const;
  void setPaneName(const QString& pane);

  // Brings the main window forward, at `pane` when one is given.
  void openMain(std::optional<MainPane> pane);
  // A pane by its case name; empty keeps the pane shown.
  Q_INVOKABLE void openMain(const QString& pane = {});
  // Shows the main window at the pane it shows.
  void showMainWindow();
  // Opens a window of the application by its identifier; the shell installs
  // it once it can show windows, and a request made before is carried out then.
  void setOpenWindowAction(std::function<void(const std::string&)> action);
  // A request to show the window waits for the shell.
  bool openMainPending() const { return openMainPending_; }

  // The window tells that it closed.
  Q_INVOKABLE void mainWindowClosed() { Q_EMIT closed(); }

Q_SIGNALS:
  void paneChanged();
  // The window closed: what it showed starts afresh at the next opening.
  void closed();

private:
  MainPane pane_ = MainPane::overview;
  std::function<void(const std::string&)> openWindowAction_;
  bool openMainPending_ = false;
};

} // namespace velmora
