#pragma once

#include <QByteArray>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace velmora::test {

// A QML snippet that imports the application's module, shown in a window of
// its own (offscreen), with the means to find its items and point at them.
class QmlScene {
public:
  // `qml` is the body of the root item; the imports are added. The root is
  // made with `properties` set, its required ones among them.
  explicit QmlScene(const QByteArray& qml, QSize size = {400, 300}, const QVariantMap& properties = {});
  ~QmlScene();
  QmlScene(const QmlScene&) = delete;
  QmlScene& operator=(const QmlScene&) = delete;

  QQmlEngine& engine() { return engine_; }
  QQuickWindow& window() { return *window_; }
  QQuickItem* root() const { return root_; }
  // The item of this objectName; fails the test when there is none.
  QQuickItem* item(const QString& name) const;
  // A property of the root.
  QVariant property(const char* name) const;
  void setProperty(const char* name, const QVariant& value);
  // A point of an item, in its own coordinates, in the window's.
  QPoint at(const QQuickItem* item, QPointF point) const;
  // The item's centre in the window.
  QPoint centre(const QQuickItem* item) const;
  void click(const QQuickItem* item);
  // Lets bindings and layouts settle.
  void settle();
  QImage grab();

private:
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
};

} // namespace velmora::test
