#pragma once

#include "app/model/CoreSession.h"
#include "app/window/UpdateStatusView.h"
#include "core/update/UpdateCoordinator.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmora {

// The update status as the views read it, and the checks the user starts.
// Without an update coordinator there is never a status.
class UpdatesModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // Null without a status.
  Q_PROPERTY(velmora::UpdateStatusView* status READ statusView NOTIFY statusChanged)
  // The update status line, its times told against the status's own now; empty without a status.
  Q_PROPERTY(QString summary READ summary NOTIFY statusChanged)

public:
  explicit UpdatesModel(CoreSession& session, QObject* parent = nullptr);

  const std::optional<UpdateStatus>& status() const { return status_; }
  void setStatus(std::optional<UpdateStatus> status);
  // Reads the update status without checking, then calls `then`; at once
  // without an update coordinator.
  void refreshStatus(std::function<void()> then);
  // Whether the settings in force let the application check on its own.
  bool automaticChecks() const;

  UpdateStatusView* statusView() const { return statusView_; }
  QString summary() const;

  // A check the user asked for: forced, and announced by no notification.
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void openDownloadPage();
  // The page new versions are downloaded from, as the build names it; none
  // when it names no web page.
  static std::optional<QUrl> downloadPage();

Q_SIGNALS:
  void statusChanged();

private:
  CoreSession& session_;
  std::optional<UpdateStatus> status_;
  UpdateStatusView* statusView_ = nullptr;
};

} // namespace velmora
