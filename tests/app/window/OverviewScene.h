#pragma once

#include "QmlScene.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora::test {

// A view of the overview on a stand-in for the application model: the same
// property and operation names, the values in the shapes the views receive
// (the configuration and the snapshot as StatusVariant makes them, texts ""
// when absent, the warnings as a list model). Every call is written down in
// order, for example "syncNow" or "openMain settings". The model starts with
// a coordinator and neither configuration nor snapshot nor job.
class OverviewScene {
public:
  // `body` is QML placed in the scene's root item, where `fake` names the model.
  explicit OverviewScene(const QByteArray& body, QSize size = {400, 300});

  QmlScene& scene() { return scene_; }
  const QmlScene& scene() const { return scene_; }
  QObject* model() const;
  void set(const char* name, const QVariant& value);
  QVariant get(const char* name) const;
  void addWarning(const QString& kind, const QString& text, const QString& action, bool needsAttention);
  QStringList calls() const;

  // The text of an item, and whether it shows (all its ancestors too).
  QString text(const QString& name) const;
  bool shows(const QString& name) const;
  // A job button's own button inside it, or a plain button.
  QQuickItem* button(const QString& name) const;
  void click(const QString& name);

private:
  QmlScene scene_;
};

} // namespace velmora::test
