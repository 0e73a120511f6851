/*
 * Runs status reads, downloads and removals through the session's offMain and stores their results
 * in fields that QML observes. A download or a removal ends in speechModelDone, which reads the
 * status again and then refreshes the session. The stop source marks the running download and
 * carries its cancel, while a generation number ties each queued progress report to the download
 * that made it.
 */
#include "app/window/settings/SpeechModelsModel.h"

#include "app/model/ObservedField.h"
#include "app/values/QtValues.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Error.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace velmora {

SpeechModelsModel::SpeechModelsModel(CoreSession& session, QObject* parent)
    : QObject(parent), session_(session), files_(new SpeechModelFilesStatus(this)),
      progress_(new SpeechDownloadProgress(this)) {
  // The line reads the status and the download's progress.
  connect(this, &SpeechModelsModel::speechModelChanged, this, &SpeechModelsModel::speechModelLineChanged);
  connect(this, &SpeechModelsModel::speechDownloadChanged, this, &SpeechModelsModel::speechModelLineChanged);
}

void SpeechModelsModel::downloadSpeechModel(const QString& modelID) {
  // The stop source doubles as the running flag, so a second call during a download does nothing.
  if (!session_.coordinator() || speechDownloadStop_) return;
  setSpeechModelError(std::nullopt);
  const auto knownSize = speechModel_ ? speechModel_->bytes : std::nullopt;
  // Shown before the first report arrives: no bytes yet, and the size from the last status, or 0
  // when that is unknown.
  setSpeechDownload(SpeechModelDownload{0, knownSize.value_or(0)});
  const auto generation = ++speechDownloadGeneration_;
  speechDownloadStop_.emplace();
  auto id = modelID.toStdString();
  const auto progress = [this, generation](const SpeechModelDownload& download) {
    // Queued, so that the fields change in this object's thread and not in the one that reports.
    QMetaObject::invokeMethod(
        this, [this, generation, download] { speechDownloadProgressed(generation, download); },
        Qt::QueuedConnection);
  };
  // The coordinator, the id and the stop token go along by value, so the work reads no field of
  // this object from its thread.
  session_.offMain(
      [coordinator = session_.coordinator(), id, progress,
       stop = speechDownloadStop_->get_token()]() -> std::optional<std::string> {
        try {
          coordinator->downloadSpeechModel(id, progress, stop);
          return std::nullopt;
        } catch (const CancellationError&) {
          // The user cancelled: nothing to tell.
          return std::nullopt;
        } catch (...) {
          return "Download failed: " + describeError(std::current_exception());
        }
      },
      [this, id](std::optional<std::string> failure) {
        // Reset before the progress is cleared: a report still in the queue then finds no running
        // download and cannot bring the bar back.
        speechDownloadStop_.reset();
        setSpeechDownload(std::nullopt);
        if (failure) setSpeechModelError(std::move(failure));
        speechModelDone(id);
      });
}

// A report hops here after the download's own thread made it; one of an
// earlier download, or one that comes after the end, is dropped.
void SpeechModelsModel::speechDownloadProgressed(std::uint64_t generation,
                                                 const SpeechModelDownload& download) {
  // Both checks are needed. While download 2 runs, a late report of download 1 fails the first;
  // once download 2 has ended, its own late report still matches the number and fails the second.
  if (generation != speechDownloadGeneration_ || !speechDownloadStop_) return;
  setSpeechDownload(download);
}

void SpeechModelsModel::cancelSpeechDownload() {
  // This only asks. The field stays set until the work returns, so a new download cannot start
  // before then.
  if (speechDownloadStop_) speechDownloadStop_->request_stop();
}

void SpeechModelsModel::removeSpeechModels(const QString& modelID) {
  if (!session_.coordinator()) return;
  setSpeechModelError(std::nullopt);
  session_.offMain(
      [coordinator = session_.coordinator()]() -> std::optional<std::string> {
        try {
          coordinator->removeSpeechModels();
          return std::nullopt;
        } catch (...) {
          return "Not removed: " + describeError(std::current_exception());
        }
      },
      [this, id = modelID.toStdString()](std::optional<std::string> failure) {
        // The removal itself takes no id; this one only names the model whose status is read next,
        // after a failure too.
        if (failure) setSpeechModelError(std::move(failure));
        speechModelDone(id);
      });
}

void SpeechModelsModel::readSpeechModel(const QString& modelID) {
  if (session_.coordinator()) speechModelDone(modelID.toStdString());
}

// The warnings, the tray mark and the refusals read the snapshot: it is
// made again so that they see the model as it is now.
void SpeechModelsModel::speechModelDone(const std::string& modelID) {
  session_.offMain(
      [coordinator = session_.coordinator(), modelID] { return coordinator->speechModelStatus(modelID); },
      [this](SpeechModelStatus status) {
        setSpeechModel(std::move(status));
        session_.refresh();
      });
}

void SpeechModelsModel::setSpeechModel(std::optional<SpeechModelStatus> status) {
  if (!assignChanged(speechModel_, std::move(status))) return;
  // Filled before the signal, so that a binding woken by it reads the new values. Without a status
  // the child keeps its old ones, and speechModelFiles() returns null instead.
  if (speechModel_) files_->show(*speechModel_);
  Q_EMIT speechModelChanged();
}

void SpeechModelsModel::setSpeechDownload(std::optional<SpeechModelDownload> download) {
  if (!assignChanged(speechDownload_, std::move(download))) return;
  if (speechDownload_) progress_->show(*speechDownload_);
  Q_EMIT speechDownloadChanged();
}

void SpeechModelsModel::setSpeechModelError(std::optional<std::string> error) {
  if (assignChanged(speechModelError_, std::move(error))) Q_EMIT speechModelErrorChanged();
}

QString SpeechModelsModel::speechModelErrorText() const { return qtOptionalText(speechModelError_); }

QString SpeechModelsModel::speechModelLineText() const {
  return speechModel_ ? QString::fromStdString(speechModel_->text(speechDownload_)) : QString();
}

QString SpeechModelsModel::speechModelFirstRunNote() { return qtText(SpeechModelStatus::firstRunNote); }

} // namespace velmora
