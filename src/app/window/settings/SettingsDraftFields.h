#pragma once

#include "app/window/settings/ModelDraftValue.h"
#include "core/settings/SettingsDraft.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velmora {

// The settings draft as the settings pane reads and edits it: one property
// per setting the pane shows, so that a view names each field it reads or
// writes and a misspelt name fails in the view. A write that changes the
// draft signals `changed`; one that does not stays silent.
class SettingsDraftFields : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings model")

  // Made from settings rather than empty.
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

  // General. The archive folder is chosen through the settings model.
  Q_PROPERTY(QString dataDir READ dataDir NOTIFY changed)
  Q_PROPERTY(qint64 intervalMinutes READ intervalMinutes WRITE setIntervalMinutes NOTIFY changed)
  Q_PROPERTY(bool updatesCheck READ updatesCheck WRITE setUpdatesCheck NOTIFY changed)
  Q_PROPERTY(
      bool trashRemovedRecordings READ trashRemovedRecordings WRITE setTrashRemovedRecordings NOTIFY changed)

  // Transcription. An empty language is detected.
  Q_PROPERTY(bool transcriptionEnabled READ transcriptionEnabled WRITE setTranscriptionEnabled NOTIFY changed)
  Q_PROPERTY(velmora::ModelDraftValue speech READ speech NOTIFY changed)
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
  // One key term per line.
  Q_PROPERTY(QString keyterms READ keyterms WRITE setKeyterms NOTIFY changed)
  Q_PROPERTY(double lowCreditHours READ lowCreditHours WRITE setLowCreditHours NOTIFY changed)
  Q_PROPERTY(bool deleteRemote READ deleteRemote WRITE setDeleteRemote NOTIFY changed)
  Q_PROPERTY(bool useSpeakerLibrary READ useSpeakerLibrary WRITE setUseSpeakerLibrary NOTIFY changed)
  Q_PROPERTY(qint64 transcriptionMaxAttempts READ transcriptionMaxAttempts WRITE setTranscriptionMaxAttempts
                 NOTIFY changed)

  // Cleanup and names. A model choice without a provider is None.
  Q_PROPERTY(bool processingEnabled READ processingEnabled WRITE setProcessingEnabled NOTIFY changed)
  Q_PROPERTY(velmora::ModelDraftValue cleanup READ cleanup NOTIFY changed)
  Q_PROPERTY(velmora::ModelDraftValue summary READ summary NOTIFY changed)
  Q_PROPERTY(QString localBase READ localBase WRITE setLocalBase NOTIFY changed)
  Q_PROPERTY(bool renameFolders READ renameFolders WRITE setRenameFolders NOTIFY changed)

  // Storage.
  Q_PROPERTY(bool storageEnabled READ storageEnabled WRITE setStorageEnabled NOTIFY changed)
  Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
  Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY changed)
  Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY changed)
  Q_PROPERTY(QString prefix READ prefix WRITE setPrefix NOTIFY changed)
  Q_PROPERTY(bool uploadVideos READ uploadVideos WRITE setUploadVideos NOTIFY changed)

public:
  using QObject::QObject;

  const SettingsDraft& draft() const { return draft_; }
  void setDraft(SettingsDraft draft);

  bool loaded() const { return draft_.loaded; }
  QString dataDir() const;
  qint64 intervalMinutes() const { return draft_.settings.intervalMinutes; }
  void setIntervalMinutes(qint64 minutes);
  bool updatesCheck() const { return draft_.settings.updates.check; }
  void setUpdatesCheck(bool check);
  bool trashRemovedRecordings() const { return draft_.settings.trashRemovedRecordings; }
  void setTrashRemovedRecordings(bool trash);

  bool transcriptionEnabled() const { return draft_.settings.transcription.enabled; }
  void setTranscriptionEnabled(bool enabled);
  ModelDraftValue speech() const { return ModelDraftValue::of(draft_.speech); }
  // The provider by case name, as the model selector gives it.
  Q_INVOKABLE void setSpeech(const QString& provider, const QString& model);
  QString language() const;
  void setLanguage(const QString& language);
  QString keyterms() const;
  void setKeyterms(const QString& keyterms);
  double lowCreditHours() const { return draft_.settings.transcription.lowCreditHours; }
  void setLowCreditHours(double hours);
  bool deleteRemote() const { return draft_.settings.transcription.deleteRemote; }
  void setDeleteRemote(bool deleteRemote);
  bool useSpeakerLibrary() const { return draft_.settings.transcription.useSpeakerLibrary; }
  void setUseSpeakerLibrary(bool use);
  qint64 transcriptionMaxAttempts() const { return draft_.settings.transcription.maxAttempts; }
  void setTranscriptionMaxAttempts(qint64 attempts);

  bool processingEnabled() const { return draft_.settings.processing.enabled; }
  void setProcessingEnabled(bool enabled);
  ModelDraftValue cleanup() const { return ModelDraftValue::of(draft_.cleanup); }
  Q_INVOKABLE void setCleanup(const QString& provider, const QString& model);
  ModelDraftValue summary() const { return ModelDraftValue::of(draft_.summary); }
  Q_INVOKABLE void setSummary(const QString& provider, const QString& model);
  QString localBase() const;
  void setLocalBase(const QString& base);
  bool renameFolders() const { return draft_.settings.processing.renameFolders; }
  void setRenameFolders(bool rename);

  bool storageEnabled() const { return draft_.settings.storage.enabled; }
  void setStorageEnabled(bool enabled);
  QString endpoint() const;
  void setEndpoint(const QString& endpoint);
  QString region() const;
  void setRegion(const QString& region);
  QString bucket() const;
  void setBucket(const QString& bucket);
  QString prefix() const;
  void setPrefix(const QString& prefix);
  bool uploadVideos() const { return draft_.settings.storage.uploadVideos; }
  void setUploadVideos(bool upload);

Q_SIGNALS:
  void changed();

private:
  // The draft with one field changed.
  void edit(const std::function<void(SettingsDraft& draft)>& change);

  SettingsDraft draft_;
};

} // namespace velmora
