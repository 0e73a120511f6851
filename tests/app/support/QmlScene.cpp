/*
 * Builds an item from a QML snippet, puts it into a window and waits until that window is exposed,
 * so tests can click, read properties and grab images right after construction. Changes made
 * through setProperty and click end in settle, which lets their effects arrive before the test
 * looks.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QTest>

namespace velmora::test {

QmlScene::QmlScene(const QByteArray& qml, QSize size, const QVariantMap& properties)
    : window_(std::make_unique<QQuickWindow>()) {
  engine_.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine_);
  component.setData("import QtQuick\nimport QtQuick.Layouts\nimport Velmora\n" + qml, QUrl());
  QObject* object = component.createWithInitialProperties(properties);
  if (!object) {
    ADD_FAILURE() << component.errorString().toStdString();
    // An empty item takes the root's place after a failure, so the test is marked as failed but
    // the code below has a root to work with.
    root_ = new QQuickItem;
  } else {
    root_ = qobject_cast<QQuickItem*>(object);
    EXPECT_NE(root_, nullptr) << "the snippet's root is not an item";
  }
  if (!root_) root_ = new QQuickItem;
  root_->setParentItem(window_->contentItem());
  // setParentItem only places the root in the visual tree; this makes the window its owner, so
  // both are deleted together.
  root_->setParent(window_.get());
  window_->resize(size);
  window_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  settle();
}

// The window and the root it owns go first, while the engine that runs their bindings still
// exists.
QmlScene::~QmlScene() { window_.reset(); }

namespace {
// Through the visual tree: items a repeater makes are not its QObject children.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findItem(child, name)) return found;
  return nullptr;
}
} // namespace

QQuickItem* QmlScene::item(const QString& name) const {
  auto* found = findItem(root_, name);
  // Falls back to QObject children for items that are not below the root in the visual tree.
  if (!found) found = root_->findChild<QQuickItem*>(name);
  EXPECT_NE(found, nullptr) << "no item named " << name.toStdString();
  return found;
}

QVariant QmlScene::property(const char* name) const { return root_->property(name); }

void QmlScene::setProperty(const char* name, const QVariant& value) {
  root_->setProperty(name, value);
  settle();
}

QPoint QmlScene::at(const QQuickItem* item, QPointF point) const { return item->mapToScene(point).toPoint(); }

QPoint QmlScene::centre(const QQuickItem* item) const {
  return at(item, QPointF(item->width() / 2, item->height() / 2));
}

void QmlScene::click(const QQuickItem* item) {
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre(item));
  settle();
}

void QmlScene::settle() {
  QCoreApplication::processEvents();
  // Gives short timers and work queued by the first round time to run before the layout is
  // polished.
  QTest::qWait(20);
  window_->contentItem()->polish();
  QCoreApplication::processEvents();
}

QImage QmlScene::grab() { return window_->grabWindow(); }

} // namespace velmora::test
