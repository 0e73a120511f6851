#pragma once

#include "app/model/CoreSession.h"
#include "app/window/DiagnosticCheckView.h"
#include "core/status/DiagnosticCheck.h"

#include <QObject>
#include <QList>
#include <QQmlListProperty>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velmora {

// The diagnostics pane's checks: each run asks every check again, with the
// facts only the application knows read fresh for it.
class DiagnosticsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // The checks of the last run.
  Q_PROPERTY(QQmlListProperty<velmora::DiagnosticCheckView> checks READ checkList NOTIFY checksChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
  explicit DiagnosticsModel(CoreSession& session, QObject* parent = nullptr);

  const std::vector<DiagnosticCheck>& checks() const { return checks_; }
  bool running() const { return running_; }
  QQmlListProperty<DiagnosticCheckView> checkList() { return {this, &checkViews_}; }

  // Runs every check, unless a run is under way; nothing without a coordinator.
  Q_INVOKABLE void run();

Q_SIGNALS:
  void checksChanged();
  void runningChanged();

private:
  void setRunning(bool running);
  void diagnoseWithFreshFacts();
  void setChecks(std::vector<DiagnosticCheck> checks);

  CoreSession& session_;
  std::vector<DiagnosticCheck> checks_;
  QList<DiagnosticCheckView*> checkViews_;
  bool running_ = false;
};

} // namespace velmora
