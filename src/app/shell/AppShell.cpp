#include "app/shell/AppShell.h"

#include "app/design/InstalledIcons.h"
#include "app/shell/PanelPlacement.h"
#include "core/foundation/Log.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlIncubationController>
#include <QScreen>
#include <QSystemTrayIcon>

namespace velmora {
namespace {

const QString mainWindowFile = QStringLiteral("qrc:/Velmora/MainWindow.qml");
const QString panelFile = QStringLiteral("qrc:/Velmora/MenuPanel.qml");
const QString appName = QStringLiteral("velmora");

} // namespace

AppShell::AppShell(AppDelegate& delegate, QObject* parent)
    : QObject(parent), delegate_(delegate), app_(delegate.app()), palette_(appearance_) {
  // Every window's icon in the desktop's window list, title bar and switcher.
  QGuiApplication::setWindowIcon(InstalledIcons::windowIcon());
  // The panel's "Quit velmora" and Ctrl+Q call Qt.quit(): the same decision
  // as every other way to quit.
  connect(&engine_, &QQmlEngine::quit, &delegate_, [this] { delegate_.requestQuit(); });
}

AppShell::~AppShell() {
  delete panel_;
  delete mainWindow_;
}

void AppShell::show(LaunchKind launch) {
  app_.mainWindow().setOpenWindowAction([this](const std::string& identifier) { openWindow(identifier); });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    showTray();
    if (launch == LaunchKind::atLogin) return;
  } else {
    Log::app().notice("no system tray: the main window opens at launch");
  }
  app_.mainWindow().showMainWindow();
}

void AppShell::showTray() {
  menu_ = std::make_unique<QMenu>();
  auto* settings = menu_->addAction(QStringLiteral("Settings\u2026"), this, &AppShell::openSettings);
  settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Quit velmora"), &delegate_, [this] { delegate_.requestQuit(); });

  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) openPanel();
  });
  connect(&app_.status(), &StatusModel::iconStateChanged, this, &AppShell::updateTray);
  connect(&app_.panel(), &PanelModel::recorderChanged, this, &AppShell::updateTray);
  updateTray();
  tray_->show();
}

// The mark of the state; while recording, the elapsed time as the tooltip.
// Each is handed to the tray host only when it changed.
void AppShell::updateTray() {
  if (auto icon =
          mark_.changed(app_.session().iconState(), QGuiApplication::palette().color(QPalette::WindowText)))
    tray_->setIcon(*icon);
  const auto time = app_.panel().recorderTime();
  const auto tip = time.isEmpty() ? appName : time;
  if (tip != tray_->toolTip()) tray_->setToolTip(tip);
}

void AppShell::openWindow(const std::string& identifier) {
  if (identifier != "main") return;
  if (!mainWindow_) {
    // Without a tray the window offers the panel's recording section and Quit.
    mainWindow_ = create(mainWindowFile, {{QStringLiteral("panelActions"), tray_ == nullptr}});
    if (!mainWindow_) return;
    // What the views make asynchronously (the recordings pane made ahead,
    // the rows a list makes beyond those in sight) is made a slice at a
    // time between the window's frames; the controller leaves the engine
    // with its window.
    if (!engine_.incubationController()) engine_.setIncubationController(mainWindow_->incubationController());
    connect(mainWindow_, SIGNAL(settingsRequested()), this, SLOT(openSettings()));
    // Each opening builds the window anew, as its state was reset when it
    // closed. Held as a QWindow: the signal also comes from its destructor,
    // when it is a QQuickWindow no longer.
    connect(mainWindow_, &QWindow::visibleChanged, mainWindow_,
            [window = static_cast<QWindow*>(mainWindow_.data())](bool visible) {
              if (!visible) window->deleteLater();
            });
  }
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->requestActivate();
}

void AppShell::openPanel() {
  if (!panel_) panel_ = create(panelFile);
  if (!panel_) return app_.mainWindow().showMainWindow();
  if (panel_->isVisible()) return panel_->hide();
  const auto icon = tray_ ? tray_->geometry() : QRect();
  auto* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    panel_->setScreen(screen);
    panel_->setPosition(PanelPlacement::position(panel_->size(), icon, screen->availableGeometry()));
  }
  panel_->show();
  panel_->requestActivate();
}

void AppShell::openSettings() { app_.mainWindow().openMain(MainPane::settings); }

QQuickWindow* AppShell::create(const QString& file, QVariantMap properties) {
  QQmlComponent component(&engine_, QUrl(file));
  properties.insert(file == panelFile ? app_.panelModels() : app_.viewModels());
  auto* made = component.createWithInitialProperties(properties);
  auto* window = qobject_cast<QQuickWindow*>(made);
  if (!window) {
    Log::app().error("cannot show {}: {}", pub(file.toStdString()), component.errorString().toStdString());
    delete made;
    return nullptr;
  }
  return window;
}

} // namespace velmora
