#pragma once

#include "app/model/CoreSession.h"
#include "app/window/settings/SpeechDownloadProgress.h"
#include "app/window/settings/SpeechModelFilesStatus.h"
#include "core/speech/SpeechModelDownload.h"
#include "core/speech/SpeechModelStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// The on-device speech model's files for the settings pane: the status of
// the model the draft names, its download with progress and Cancel, and the
// removal of every downloaded model.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class SpeechModelsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // Null before the first read.
  Q_PROPERTY(velmora::SpeechModelFilesStatus* speechModel READ speechModelFiles NOTIFY speechModelChanged)
  // Null while no download runs.
  Q_PROPERTY(velmora::SpeechDownloadProgress* speechDownload READ speechDownloadProgress NOTIFY
                 speechDownloadChanged)
  Q_PROPERTY(QString speechModelError READ speechModelErrorText NOTIFY speechModelErrorChanged)
  // The model's status line for the running download; empty without a status.
  Q_PROPERTY(QString speechModelLine READ speechModelLineText NOTIFY speechModelLineChanged)
  Q_PROPERTY(QString speechModelFirstRunNote READ speechModelFirstRunNote CONSTANT)

public:
  explicit SpeechModelsModel(CoreSession& session, QObject* parent = nullptr);

  const std::optional<SpeechModelStatus>& speechModel() const { return speechModel_; }
  const std::optional<SpeechModelDownload>& speechDownload() const { return speechDownload_; }
  bool speechDownloading() const { return speechDownloadStop_.has_value(); }
  const std::optional<std::string>& speechModelError() const { return speechModelError_; }

  // Downloads the on-device speech model unless a download runs; progress
  // goes to speechDownload, a failure to speechModelError.
  Q_INVOKABLE void downloadSpeechModel(const QString& modelID);
  // The download's Cancel button; a cancelled download shows no error.
  Q_INVOKABLE void cancelSpeechDownload();
  Q_INVOKABLE void removeSpeechModels(const QString& modelID);
  // Reads the model's status into speechModel; nothing without a coordinator.
  Q_INVOKABLE void readSpeechModel(const QString& modelID);

  SpeechModelFilesStatus* speechModelFiles() const { return speechModel_ ? files_ : nullptr; }
  SpeechDownloadProgress* speechDownloadProgress() const { return speechDownload_ ? progress_ : nullptr; }
  QString speechModelErrorText() const;
  QString speechModelLineText() const;
  static QString speechModelFirstRunNote();

Q_SIGNALS:
  void speechModelChanged();
  void speechDownloadChanged();
  void speechModelErrorChanged();
  void speechModelLineChanged();

private:
  void setSpeechModel(std::optional<SpeechModelStatus> status);
  void setSpeechDownload(std::optional<SpeechModelDownload> download);
  void setSpeechModelError(std::optional<std::string> error);
  // Reads the model's status again and refreshes the rest.
  void speechModelDone(const std::string& modelID);
  void speechDownloadProgressed(std::uint64_t generation, const SpeechModelDownload& download);

  CoreSession& session_;
  std::optional<SpeechModelStatus> speechModel_;
  std::optional<SpeechModelDownload> speechDownload_;
  // Present while a download runs; its Cancel.
  std::optional<std::stop_source> speechDownloadStop_;
  // Counts the downloads started: a progress report of an earlier one is dropped.
  std::uint64_t speechDownloadGeneration_ = 0;
  std::optional<std::string> speechModelError_;
  // Show speechModel_ and speechDownload_ while they are there.
  SpeechModelFilesStatus* files_;
  SpeechDownloadProgress* progress_;
};

} // namespace velmora
