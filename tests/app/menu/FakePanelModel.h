#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace velmora::test {

// Stands in for the models the tray panel reads and calls (the status, the
// panel's, the updates' and the application's), all in one object: the same
// property and operation names, the values in the shapes the views
// receive (texts "" when absent, structured values as maps or null, the
// warnings as a list model). Every call is written down in order, for
// example "syncNow", "openMain recordings" or "recorder.stop stop".
class FakePanelModel {
public:
  // Made in `engine`, owned by `parent`. Starts idle: a coordinator and a
  // configuration, no snapshot yet, no job, no warnings, no recording.
  FakePanelModel(QQmlEngine& engine, QObject* parent);

  QObject* object() const { return model_; }
  QObject* recorder() const;
  QVariant asValue() const { return QVariant::fromValue(model_); }
  // The fake under the name of each model a panel view takes.
  QVariantMap asModels() const;

  void set(const char* name, const QVariant& value) { model_->setProperty(name, value); }
  void setRecorder(const char* name, const QVariant& value) { recorder()->setProperty(name, value); }
  void addWarning(const QString& kind, const QString& text, const QString& action, bool needsAttention,
                  const QString& provider = {});
  QStringList calls() const;
  void clearCalls();

private:
  QObject* model_ = nullptr;
};

} // namespace velmora::test
