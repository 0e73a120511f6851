#pragma once

#include "app/menu/MenuSummaryView.h"
#include "app/model/CoreSession.h"
#include "app/model/RecorderView.h"
#include "core/record/RecordingMode.h"
#include "core/status/MenuSummary.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora {

// What the tray panel reads beside the shared status: the summary at its
// top, the recorder and the desktop's pages it opens.
class PanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  Q_PROPERTY(velmora::MenuSummaryView* menuSummary READ menuSummary NOTIFY menuSummaryChanged)
  Q_PROPERTY(velmora::RecorderView* recorder READ recorder CONSTANT)
  // The case name of the recording session's phase.
  Q_PROPERTY(QString recorderState READ recorderState NOTIFY recorderChanged)
  // The elapsed recording time; empty while nothing records.
  Q_PROPERTY(QString recorderTime READ recorderTime NOTIFY recorderChanged)

public:
  explicit PanelModel(CoreSession& session, QObject* parent = nullptr);

  MenuSummaryView* menuSummary() const { return menuSummaryView_; }
  RecorderView* recorder() const { return recorder_; }
  QString recorderState() const;
  QString recorderTime() const;

  void startRecording(RecordingMode mode);
  // "audio", "screen" or "window"; any other text starts nothing.
  Q_INVOKABLE void startRecording(const QString& mode);
  // Opens the desktop's settings of a capture permission by its case name
  // ("microphone", "systemAudio", "screen"); any other text does nothing.
  Q_INVOKABLE void openPrivacySettings(const QString& permission);
  Q_INVOKABLE void openNotificationSettings();
  // The archive folder in the file manager; nothing without settings.
  Q_INVOKABLE void openArchive();

Q_SIGNALS:
  void menuSummaryChanged();
  // The recorder started or ended a session.
  void recorderChanged();

private:
  void updateMenuSummary();

  CoreSession& session_;
  RecorderView* recorder_;
  std::optional<MenuSummary> menuSummary_;
  MenuSummaryView* menuSummaryView_ = nullptr;
};

} // namespace velmora
