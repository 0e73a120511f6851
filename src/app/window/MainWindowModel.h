#pragma once

#include "app/window/MainPane.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

namespace velmora {

// The main window as the application opens it: which pane it shows, how it
// is brought forward, and its closing, after which every area puts its
// window state back.
class MainWindowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // The pane shown; the sidebar sets it.
  Q_PROPERTY(velmora::MainPanes::MainPane pane READ pane WRITE setPane NOTIFY paneChanged)
  // Every pane, in the sidebar's order.
  Q_PROPERTY(QList<velmora::MainPanes::MainPane> panes READ panes CONSTANT)

public:
  using QObject::QObject;

  MainPane pane() const { return pane_; }
  void setPane(MainPane pane);
  static QList<MainPane> panes();

  // A pane's case name, its title, the name of its line icon and the file
  // of its view.
  Q_INVOKABLE static QString paneName(velmora::MainPanes::MainPane pane);
  Q_INVOKABLE static QString paneTitle(velmora::MainPanes::MainPane pane);
  Q_INVOKABLE static QString paneIcon(velmora::MainPanes::MainPane pane);
  Q_INVOKABLE static QString paneView(velmora::MainPanes::MainPane pane);

  // Brings the main window forward at `pane`. Not invokable: given both
  // overloads, the compiled views call the one of a text with an enum's
  // value. The views set the pane and show the window.
  void openMain(MainPane pane);
  // A pane by its case name, as a warning's action names it; any other
  // text brings the window forward at the pane it shows.
  Q_INVOKABLE void openMain(const QString& pane = {});
  // Shows the main window at the pane it shows.
  Q_INVOKABLE void showMainWindow();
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
