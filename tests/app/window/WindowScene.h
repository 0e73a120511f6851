#pragma once

#include <QByteArray>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace velmora::test {

// A window of the application's module (qrc:/Velmora/<file>), made with the
// model as the shell makes it, shown offscreen.
class WindowScene {
public:
  // `models` as AppComposition::viewModels gives them.
  WindowScene(const QString& file, const QVariantMap& models, QSize size = {1040, 640});
  ~WindowScene();
  WindowScene(const WindowScene&) = delete;
  WindowScene& operator=(const WindowScene&) = delete;

  QQuickWindow& window() { return *window_; }
  // The visible item of this objectName, found through the visual tree;
  // null when there is none.
  QQuickItem* find(const QString& name) const;
  // The same, failing the test when there is none.
  QQuickItem* item(const QString& name) const;
  void click(const QQuickItem* item, Qt::KeyboardModifiers modifiers = {});
  void settle();
  // Collects what the views' JavaScript no longer holds, as the engine may at any time.
  void collectGarbage();

private:
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
};

} // namespace velmora::test
