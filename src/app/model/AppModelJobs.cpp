// The jobs the views start, imports and the recordings list.
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"

#include "app/menu/PanelFormat.h"
#include "app/model/QtValues.h"
#include "app/services/HostTimeZone.h"
#include "core/audio/ImportPlanner.h"
#include "core/audio/ImportText.h"
#include "core/foundation/Log.h"
#include "core/status/CountText.h"
#include "core/status/RecordingList.h"
#include "core/status/RetranscribeConfirmation.h"
#include "core/status/RetranscribeNote.h"

#include <cmath>
#include <utility>

namespace velmora {
namespace {

constexpr std::string_view noSettings = "The settings cannot be read";
constexpr std::string_view namesNotRendered = "Speaker names saved; the transcripts could not be updated yet";

} // namespace

void AppModel::retranscribe(const QStringList& ids) {
  if (ids.isEmpty()) return;
  if (auto reason = retranscribeUnavailableReason()) return session_.setMessage(std::move(reason));
  retranscribeIDs_ = stdTexts(ids);
  setRetranscribeNote(std::nullopt);
  session_.runUserJob([ids = retranscribeIDs_](SyncCoordinator& coordinator) {
    return coordinator.retranscribe(ids, JobOrigin::user);
  });
}

void AppModel::cancelRetranscribe() {
  session_.tellCoordinator([](SyncCoordinator& coordinator) { coordinator.cancelRetranscribe(); });
}

void AppModel::unqueue(const QStringList& ids) {
  if (ids.isEmpty()) return;
  setRetranscribeNote(std::nullopt);
  session_.runUserJob([ids = stdTexts(ids)](SyncCoordinator& coordinator) {
    return coordinator.unqueue(ids, JobOrigin::user);
  });
}

void AppModel::deleteRecordings(const QStringList& ids) {
  if (ids.isEmpty()) return;
  if (!session_.coordinator()) return session_.setMessage(std::string(noSettings));
  if (auto busy = session_.busyExplanation(DetailText::Action::delete_))
    return session_.setMessage(std::move(busy));
  session_.runUserJob(
      [ids = stdTexts(ids)](SyncCoordinator& coordinator) { return coordinator.deleteRecordings(ids); });
}

bool AppModel::chooseAudioToImport() {
  if (!session_.coordinator() || !chooseAudio_) return false;
  const AudioChoice choice{{ImportPlanner::extensions.begin(), ImportPlanner::extensions.end()},
                           std::string(ImportText::panelPrompt),
                           std::string(ImportText::panelMessage)};
  const auto files = chooseAudio_(choice);
  if (files.empty()) return false;
  importAudio(files);
  return true;
}

void AppModel::importAudio(const QList<QUrl>& files) {
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files)
    paths.emplace_back((file.isLocalFile() ? file.toLocalFile() : file.toString()).toStdString());
  importAudio(paths);
}

// An import reports only through its note: it neither clears the message
// nor is followed up like a job.
void AppModel::importAudio(const std::vector<std::filesystem::path>& files) {
  if (!session_.coordinator() || files.empty()) return;
  setImportNote(std::nullopt);
  session_.offMain(
      [coordinator = session_.coordinator(), files] { return coordinator->importRecordings(files); },
      [this](JobReport report) {
        setImportNote(ImportText::result(report));
        session_.refresh([this] {
          const auto done = [this] { Q_EMIT importFollowedUp(); };
          if (recordingsVisible_) return loadRecordings(false, done);
          done();
        });
      });
}

void AppModel::cancelImport() {
  session_.tellCoordinator([](SyncCoordinator& coordinator) { coordinator.cancelImport(); });
}

void AppModel::openMain(std::optional<MainPane> pane) {
  if (pane) setPane(*pane);
  showMainWindow();
}

void AppModel::openMain(const QString& pane) {
  openMain(pane.isEmpty() ? std::nullopt : mainPaneFromRawValue(pane.toStdString()));
}

void AppModel::loadRecordings(bool quiet, std::function<void()> then) {
  // A configuration comes only with the coordinator, whose scans the list shares.
  if (!session_.config() || !session_.coordinator()) {
    if (then) then();
    return;
  }
  const auto generation = ++recordingsGeneration_;
  if (!quiet) setRecordingsLoading(true);
  const auto now = session_.clock().now();
  session_.offMain(
      [config = *session_.config(), zone = hostTimeZone(), now, previous = recordings(),
       scans = &session_.coordinator()->archiveScans()]() -> std::optional<std::vector<RecordingRow>> {
        try {
          return RecordingList::load(config, zone, now, previous, *scans);
        } catch (const std::exception&) {
          // Whatever stops the scan leaves the archive unreadable for the list.
          return std::nullopt;
        }
      },
      [this, generation, now, then = std::move(then)](std::optional<std::vector<RecordingRow>> rows) {
        // A later load owns the list.
        if (generation == recordingsGeneration_) takeRecordings(std::move(rows), now);
        if (then) then();
      });
}

void AppModel::takeRecordings(std::optional<std::vector<RecordingRow>> rows, Timestamp loadedAt) {
  setRecordingsLoading(false);
  setRecordingsLoadedAt(loadedAt);
  if (!rows) Log::app().error("archive unreadable for the recordings list");
  const bool changed = rows ? *rows != recordings() : !recordings().empty();
  recordings_->setRows(rows ? std::move(*rows) : std::vector<RecordingRow>{});
  setRecordingsUnreadable(!rows);
  // The edits are read again for each load, also of rows that did not change.
  speakersAsked_.clear();
  speakersWanted_.clear();
  if (changed) Q_EMIT recordingsChanged();
  Q_EMIT recordingsLoaded();
  session_.holdScan();
}

void AppModel::wantSpeakers(const std::string& id) {
  if (!speakersAsked_.insert(id).second) return;
  // The rows a view shows at once are read together, after it has asked for all of them.
  if (speakersWanted_.empty())
    QMetaObject::invokeMethod(
        this, [this] { readSpeakers(std::exchange(speakersWanted_, {}), nullptr); }, Qt::QueuedConnection);
  speakersWanted_.push_back(id);
}

void AppModel::readAllSpeakers(std::function<void()> then) {
  std::vector<std::string> ids;
  for (const auto& row : recordings())
    if (speakersAsked_.insert(row.id).second) ids.push_back(row.id);
  readSpeakers(std::move(ids), std::move(then));
}

void AppModel::readSpeakers(std::vector<std::string> ids, std::function<void()> then) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  std::vector<RecordingRow> rows;
  for (const auto& row : recordings())
    if (row.speakerSource && wanted.contains(row.id)) rows.push_back(row);
  if (rows.empty() || !session_.config()) {
    if (then) then();
    return;
  }
  session_.offMain(
      [rows = std::move(rows), names = session_.config()->transcription().speakerNames]() mutable {
        for (auto& row : rows) row = RecordingList::withSpeakers(std::move(row), names);
        return rows;
      },
      [this, generation = recordingsGeneration_, then = std::move(then)](std::vector<RecordingRow> read) {
        // Rows of an earlier load may no longer be the list's.
        QStringList updated;
        if (generation == recordingsGeneration_)
          for (auto& row : read) {
            const auto id = qtText(row.id);
            if (recordings_->updateRow(std::move(row))) updated.append(id);
          }
        if (generation == recordingsGeneration_) Q_EMIT recordingsUpdated(updated);
        if (then) then();
      });
}

void AppModel::renderTranscripts() {
  if (!session_.coordinator()) return;
  session_.offMain(
      [coordinator = session_.coordinator()] { return coordinator->renderTranscripts(JobOrigin::user); },
      [this](JobReport report) {
        if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
          Log::app().info("speaker names saved; the next sync renders the transcripts");
          return;
        }
        const bool failed = report.problem && report.problem->kind() != JobProblem::Kind::cancelled;
        session_.finished(report, [this, failed] {
          if (failed) session_.setMessage(std::string(namesNotRendered));
        });
      });
}

std::optional<std::string> AppModel::retranscribeUnavailableReason() const {
  if (!session_.coordinator() || !session_.config()) return std::string(noSettings);
  const auto& settings = session_.config()->settings.transcription;
  const bool keyStored = session_.snapshot() && isStored(session_.snapshot()->modelKey(settings.engine));
  const auto speechModel = session_.snapshot() && session_.snapshot()->speechModel
                               ? std::optional(session_.snapshot()->speechModel->state)
                               : std::nullopt;
  return RetranscribeConfirmation::unavailableReason(settings, keyStored, speechModel,
                                                     session_.running().has_value());
}

QString AppModel::retranscribeSummary(const QStringList& ids) const {
  std::vector<std::uint64_t> durations;
  for (const auto& row : recordings())
    if (ids.contains(qtText(row.id))) durations.push_back(row.durationMs);
  return qtText(retranscribeSummary(durations));
}

QString AppModel::retranscribeSummaryOfDurations(const QVariantList& durationsMs) const {
  std::vector<std::uint64_t> durations;
  for (const auto& duration : durationsMs) durations.push_back(duration.toULongLong());
  return qtText(retranscribeSummary(durations));
}

std::string AppModel::retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const {
  const auto estimate = retranscribeEstimate(durationsMs);
  auto text = CountText::recordings(estimate.recordings) + ", " +
              PanelFormat::hours(estimate.hours).toStdString() + " hours";
  switch (session_.config() ? session_.config()->settings.transcription.engine : ModelProvider::elevenlabs) {
  case ModelProvider::local:
    return text + ", " + RetranscribeConfirmation::localCost(estimate.hours);
  case ModelProvider::anthropic:
  case ModelProvider::openai:
  case ModelProvider::openrouter:
    return text;
  case ModelProvider::elevenlabs:
    break;
  }
  const auto credits = estimate.credits > 0 ? static_cast<std::uint64_t>(std::llround(estimate.credits)) : 0;
  text += ", about " + PanelFormat::number(credits).toStdString() + " credits";
  if (session_.snapshot() && session_.snapshot()->balance) {
    const auto& balance = *session_.snapshot()->balance;
    text += " (balance: " +
            PanelFormat::balance(balance.hours, balance.creditsUsed, balance.creditsLimit).toStdString() +
            ")";
  }
  return text;
}

RetranscribeEstimate AppModel::retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const {
  const auto creditsPerMinute =
      session_.liveBalance() ? std::optional(session_.liveBalance()->balance.creditsPerMinute) : std::nullopt;
  const bool keyterms = session_.config() && !session_.config()->settings.transcription.keyterms.empty();
  return RetranscribeEstimate(durationsMs, creditsPerMinute, keyterms);
}

std::optional<std::string> AppModel::note(const std::vector<std::string>& ids,
                                          const std::vector<RecordingRow>& rows) {
  return RetranscribeNote::of(ids, rows);
}

void AppModel::setImportNote(std::optional<std::string> note) {
  if (assignChanged(importNote_, std::move(note))) Q_EMIT importNoteChanged();
}

void AppModel::setPane(MainPane pane) {
  if (!assignChanged(pane_, pane)) return;
  forgetSeenImportNote();
  Q_EMIT paneChanged();
}

// The last import's sentence has been seen once the user moved on (to
// another pane, or out of the window): it does not stay beside what
// happened since.
void AppModel::forgetSeenImportNote() {
  if (!session_.importProgress()) setImportNote(std::nullopt);
}

void AppModel::setRecordingsLoading(bool loading) {
  if (assignChanged(recordingsLoading_, loading)) Q_EMIT recordingsLoadingChanged();
}

void AppModel::setRecordingsLoadedAt(std::optional<Timestamp> at) {
  if (assignChanged(recordingsLoadedAt_, at)) Q_EMIT recordingsLoadedAtChanged();
}

void AppModel::setRecordingsUnreadable(bool unreadable) {
  if (assignChanged(recordingsUnreadable_, unreadable)) Q_EMIT recordingsUnreadableChanged();
}

// Views.

QString AppModel::importNoteText() const { return qtOptionalText(importNote_); }

QString AppModel::paneName() const { return qtText(rawValue(pane_)); }

void AppModel::setPaneName(const QString& pane) {
  if (const auto known = mainPaneFromRawValue(pane.toStdString())) setPane(*known);
}

QDateTime AppModel::recordingsLoadedAtTime() const {
  return recordingsLoadedAt_ ? qtDateTime(*recordingsLoadedAt_) : QDateTime();
}

} // namespace velmora
