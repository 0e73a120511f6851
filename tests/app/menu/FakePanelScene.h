#pragma once

#include "FakePanelModel.h"
#include "QmlScene.h"

#include <QQuickItem>
#include <QSize>
#include <QVariant>

namespace velmora::test {

// A panel view in a window of its own, reading a fake model; each change
// of the model lets the view settle before the test looks.
class FakePanelScene {
public:
  FakePanelScene(const QByteArray& qml, QSize size)
      : scene_(qml, size), model_(scene_.engine(), scene_.root()) {
    const auto models = model_.asModels();
    for (auto model = models.begin(); model != models.end(); ++model)
      if (scene_.root()->metaObject()->indexOfProperty(model.key().toUtf8().constData()) >= 0)
        scene_.setProperty(model.key().toUtf8().constData(), model.value());
  }

  FakePanelModel& model() { return model_; }
  QmlScene& scene() { return scene_; }
  QQuickItem* item(const char* name) { return scene_.item(QString::fromLatin1(name)); }
  void set(const char* name, const QVariant& value) {
    model_.set(name, value);
    scene_.settle();
  }

private:
  QmlScene scene_;
  FakePanelModel model_;
};

} // namespace velmora::test
