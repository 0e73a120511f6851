#include "WindowScene.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlIncubationController>
#include <QTest>

namespace velmora::test {
namespace {

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findVisible(child, name)) return found;
  return nullptr;
}

// Loader.Loading: a Loader still loading its source's types or making its item.
constexpr int loaderLoading = 2;

bool stillLoading(const QQuickItem* item) {
  if (item->inherits("QQuickLoader") && item->property("status").toInt() == loaderLoading) return true;
  for (auto* child : item->childItems())
    if (stillLoading(child)) return true;
  return false;
}

} // namespace

WindowScene::WindowScene(const QString& file, const QVariantMap& models, QSize size) {
  engine_.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Velmora/") + file));
  auto* made = component.isReady() ? component.createWithInitialProperties(models) : nullptr;
  window_.reset(qobject_cast<QQuickWindow*>(made));
  if (!window_) {
    ADD_FAILURE() << component.errorString().toStdString();
    delete made;
    window_ = std::make_unique<QQuickWindow>();
  }
  // As the application does: what a view makes asynchronously is made between frames.
  engine_.setIncubationController(window_->incubationController());
  window_->resize(size);
  window_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  settle();
}

WindowScene::~WindowScene() { window_.reset(); }

QQuickItem* WindowScene::find(const QString& name) const { return findVisible(window_->contentItem(), name); }

QQuickItem* WindowScene::item(const QString& name) const {
  auto* found = find(name);
  EXPECT_NE(found, nullptr) << "no visible item named " << name.toStdString();
  return found;
}

void WindowScene::click(const QQuickItem* item, Qt::KeyboardModifiers modifiers) {
  if (!item) return;
  const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(window_.get(), Qt::LeftButton, modifiers, centre);
  settle();
}

void WindowScene::settle() {
  QCoreApplication::processEvents();
  // The views the window loads and makes a slice at a time, between frames,
  // are finished first; then what they hold is laid out and drawn.
  EXPECT_TRUE(QTest::qWaitFor([this] {
    return engine_.incubationController()->incubatingObjectCount() == 0 &&
           !stillLoading(window_->contentItem());
  })) << "the window is still making a view";
  QTest::qWait(20);
  QCoreApplication::processEvents();
}

void WindowScene::collectGarbage() {
  engine_.collectGarbage();
  // What the collection destroys goes at the next turn of the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settle();
}

} // namespace velmora::test
