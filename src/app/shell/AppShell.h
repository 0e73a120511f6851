#pragma once

#include "app/services/WidgetPalette.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchKind.h"
#include "app/shell/TrayMark.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>
#include <string>

// Widgets stay out of the header: the shell is used without them in tests.
class QMenu;
class QSystemTrayIcon;

namespace velmora {

// What the user sees of the running application: the tray icon with the
// mark of the model's state, its panel, and the one main window, which
// opens at a launch by the user, and at every launch where the desktop has
// no tray so that the application is never invisible. Needs a QApplication.
class AppShell : public QObject {
  Q_OBJECT

public:
  explicit AppShell(AppDelegate& delegate, QObject* parent = nullptr);
  ~AppShell() override;

  // Shows the tray icon, and the main window unless the desktop started
  // the application at login into its tray; installs the model's window
  // opener.
  void show(LaunchKind launch);
  bool hasTray() const { return tray_ != nullptr; }

  // Opens the window of this identifier ("main"), or brings it to the front.
  void openWindow(const std::string& identifier);
  // The tray icon's activation: the panel where one is built, else the main window.
  void openPanel();

public Q_SLOTS:
  // "Settings…": the main window at its settings pane.
  void openSettings();

private:
  void showTray();
  void updateTray();
  QQuickWindow* create(const QString& file, QVariantMap properties = {});

  AppDelegate& delegate_;
  AppComposition& app_;
  QQmlEngine engine_;
  // The views' own appearance is the engine's; this one reads the same
  // desktop setting before any view is made, for the widgets.
  Appearance appearance_;
  WidgetPalette palette_;
  QPointer<QQuickWindow> mainWindow_;
  QPointer<QQuickWindow> panel_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  TrayMark mark_;
};

} // namespace velmora
