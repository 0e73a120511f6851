/*
 * Holds the rows of the recordings list, keeps them in step with the archive and starts the user's
 * jobs on them. A load works off the main thread and ends in takeRecordings(); each takes a number
 * from `recordingsGeneration_`, and a result whose number is no longer the latest is dropped.
 * Voices are read later, for rows that ask, and put into the rows held. Jobs go through the
 * session, whose follow-ups reload the list before the note on a retranscription is made. A `then`
 * is called also when a load is skipped or dropped, because the follow-up after it waits for it.
 */
#include "app/window/RecordingsModel.h"

#include "app/model/ObservedField.h"
#include "app/services/HostTimeZone.h"
#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "core/audio/ImportPlanner.h"
#include "core/foundation/Log.h"
#include "core/jobs/ImportText.h"
#include "core/status/CountText.h"
#include "core/status/RecordingList.h"
#include "core/status/RetranscribeConfirmation.h"
#include "core/status/RetranscribeNote.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <variant>

namespace velmora {
namespace {

constexpr std::string_view noSettings = "The settings cannot be read";
constexpr std::string_view namesNotRendered = "Speaker names saved; the transcripts could not be updated yet";

// Jobs after which the list changed whether or not it is on screen.
bool changesTheList(JobKind kind) {
  return kind == JobKind::retranscribe || kind == JobKind::deleteRecordings || kind == JobKind::unqueue;
}

// What a load keeps of the rows it replaces: the voices read for the rows
// shown. The others, most of a large archive, give it nothing to keep.
std::vector<RecordingRow> rowsWithVoices(const std::vector<RecordingRow>& rows) {
  std::vector<RecordingRow> read;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(read),
               [](const RecordingRow& row) { return row.voices.has_value(); });
  return read;
}

} // namespace

RecordingsModel::RecordingsModel(CoreSession& session, Options options, QObject* parent)
    : QObject(parent), session_(session), chooseAudio_(std::move(options.chooseAudio)) {
  // A burst of progress steps ends in a single reload, one delay after the first of them.
  progressReload_.setSingleShot(true);
  progressReload_.setInterval(options.progressReloadDelay);
  connect(&progressReload_, &QTimer::timeout, this, &RecordingsModel::progressReloadFired);
  connect(this, &RecordingsModel::recordingsReloadDue, this,
          [this] { loadRecordings(ListLoad::quiet, nullptr); });
  connectSession();
  addFollowUps();
  updateUnavailableReason();
}

// The list, then the retranscription's note, which reads the list's fresh rows.
void RecordingsModel::addFollowUps() {
  session_.addFollowUp([this](const JobReport& report, std::function<void()> next) {
    if (changesTheList(report.kind) || recordingsVisible_)
      return loadRecordings(ListLoad::shown, std::move(next));
    next();
  });
  session_.addFollowUp([this](const JobReport& report, std::function<void()> next) {
    if (report.kind == JobKind::retranscribe) setRetranscribeNote(retranscribeNoteAfter(report));
    next();
  });
}

void RecordingsModel::connectSession() {
  connect(&session_, &CoreSession::progressChanged, this, [this] {
    // With no step under way the remembered one is dropped, so that a later pass starting at the
    // same phase and count still reloads the list.
    const auto& progress = session_.progress();
    if (!progress || !progress->step) reloadedFor_.reset();
  });
  connect(&session_, &CoreSession::passStepped, this, [this](const PassProgress& step) {
    if (recordingsVisible_) scheduleListReload(step);
  });
  // Whether transcribing again can start follows the job, the settings and the status.
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged})
    connect(&session_, changed, this, &RecordingsModel::updateUnavailableReason);
  for (const auto changed :
       {&CoreSession::configChanged, &CoreSession::snapshotChanged, &CoreSession::liveBalanceChanged})
    connect(&session_, changed, this, &RecordingsModel::retranscribeCostChanged);
}

void RecordingsModel::scheduleListReload(const PassProgress& step) {
  // A step told twice with the same phase and count is no news: 3 done and then 3 again ask for
  // one reload, 4 done asks for another.
  if (reloadedFor_ && reloadedFor_->phase == step.phase && reloadedFor_->done == step.done) return;
  reloadedFor_ = step;
  // A reload already waiting shows this step too.
  if (!progressReload_.isActive()) progressReload_.start();
}

void RecordingsModel::progressReloadFired() {
  if (recordingsVisible_) Q_EMIT recordingsReloadDue();
}

void RecordingsModel::loadRecordings(ListLoad load, std::function<void()> then) {
  // A configuration comes only with the coordinator, whose scans and looks the list shares.
  if (!session_.config() || !session_.coordinator()) {
    if (then) then();
    return;
  }
  const auto generation = ++recordingsGeneration_;
  // A quiet load does not show as loading. The flag is cleared in takeRecordings(), which only the
  // latest load reaches, whatever its kind.
  if (load == ListLoad::shown) setRecordingsLoading(true);
  const auto now = session_.clock().now();
  // The status asked for at the same moment (a click on Recordings) shares its check of the archive.
  const auto askedAt = std::chrono::steady_clock::now();
  // Kept as a function because it may run now or only after the first picture. `shown` is what the
  // rows held were made from, or nothing for a load in full.
  Check check = [this, generation, now, askedAt,
                 then = std::move(then)](std::optional<RecordingList::Basis> shown) mutable {
    // A later load owns the list: this one has nothing left to do.
    if (generation != recordingsGeneration_) {
      if (then) then();
      return;
    }
    // The work gets its own copy of the configuration and of the rows that hold voices, as the
    // main thread may change both meanwhile.
    session_.offMain(
        [config = *session_.config(), zone = hostTimeZone(), now, askedAt, previous = rowsWithVoices(rows()),
         caches = session_.coordinator()->archiveCaches(), shown = std::move(shown)]() -> Checked {
          try {
            // Three outcomes: without a basis everything is loaded, a check that brings no picture
            // says the rows stand, and a check that brings one replaces them.
            if (!shown) return RecordingList::load(config, zone, now, previous, caches, askedAt);
            auto picture = RecordingList::check(config, zone, now, previous, caches, *shown, askedAt);
            if (!picture) return RowsStand{};
            return std::move(*picture);
          } catch (const std::exception&) {
            // Whatever stops the scan leaves the archive unreadable for the list.
            return ArchiveUnreadable{};
          }
        },
        [this, generation, now, then = std::move(then)](Checked checked) {
          // A later load owns the list.
          if (generation == recordingsGeneration_) takeRecordings(std::move(checked), now);
          if (then) then();
        });
  };
  // Rows with a basis are checked against it. A model that has finished a load but has no basis,
  // as after an unreadable archive, loads in full. Only when there is neither is the last seen
  // picture shown first.
  if (rowsBasis_) return check(rowsBasis_);
  if (recordingsLoadedAt_ || !rows().empty()) return check(std::nullopt);
  showAsLastSeen(now, std::move(check));
}

void RecordingsModel::loadAhead() {
  if (recordingsGeneration_ == 0) loadRecordings(ListLoad::quiet, nullptr);
}

// The first load of a launch checks every recording's files before it has
// rows; the archive as its scans last saw it (the last run's scan index)
// is shown first, then the check runs the load, which makes no rows where it
// finds what those were made from. A load asked for while that picture is
// on its way waits for it. Opening, playing and deleting a row read the
// archive again, so nothing is done on what the picture alone shows.
void RecordingsModel::showAsLastSeen(Timestamp now, Check check) {
  checksAfterPicture_.push_back(std::move(check));
  // A second entry means the picture is already being made, and its end will run this check too.
  if (checksAfterPicture_.size() > 1) return;
  session_.offMain(
      [config = *session_.config(), zone = hostTimeZone(), now,
       caches = session_.coordinator()->archiveCaches()]() -> std::optional<RecordingList::Picture> {
        try {
          return RecordingList::asLastSeen(config, zone, now, caches);
        } catch (const std::exception&) {
          // The load after finds out why.
          return std::nullopt;
        }
      },
      [this](std::optional<RecordingList::Picture> seen) {
        // An empty or failed picture shows nothing and leaves `rowsBasis_` unset, so the check
        // below loads in full.
        if (seen && !seen->rows.empty()) {
          Log::app().info("recordings list: {} rows as the archive was last seen, until it is checked",
                          pub(seen->rows.size()));
          replaceRows(std::move(seen->rows), std::move(seen->basis));
          Q_EMIT recordingsChanged();
        }
        // Only the latest load's check runs; the others only end.
        for (auto& check : std::exchange(checksAfterPicture_, {})) check(rowsBasis_);
      });
}

void RecordingsModel::takeRecordings(Checked checked, Timestamp loadedAt) {
  setRecordingsLoading(false);
  setRecordingsLoadedAt(loadedAt);
  const bool unreadable = std::holds_alternative<ArchiveUnreadable>(checked);
  if (unreadable) Log::app().error("archive unreadable for the recordings list");
  bool changed = false;
  if (std::holds_alternative<RowsStand>(checked)) {
    Log::app().info("recordings list: checked, the {} rows shown stand", pub(rows().size()));
    // The rows stay but the marks go, so that the rows shown can ask again on recordingsLoaded
    // below.
    forgetSpeakersAsked();
  } else if (unreadable) {
    changed = !rows().empty();
    replaceRows({}, std::nullopt);
  } else {
    auto picture = std::get<RecordingList::Picture>(std::move(checked));
    // Must come before the comparison, or voices read during the load would count as a change and
    // reset the view.
    keepVoicesReadSince(picture.rows);
    changed = picture.rows != rows();
    // Replaced even when equal, for the new basis.
    replaceRows(std::move(picture.rows), std::move(picture.basis));
  }
  setRecordingsUnreadable(unreadable);
  if (changed) Q_EMIT recordingsChanged();
  // Last, after any new rows have been announced: the table answers it by having the view ask for
  // speakers, which needs the new order in place.
  Q_EMIT recordingsLoaded();
  session_.holdScan();
}

// The rows shown while the load ran read their voices meanwhile: a load
// that differs from the rows held only by those is no change of the list.
void RecordingsModel::keepVoicesReadSince(std::vector<RecordingRow>& rows) const {
  for (auto& row : rows)
    if (const auto* held = recordings_.find(row.id); held && held->voices)
      RecordingList::keepVoices(row, *held);
}

void RecordingsModel::replaceRows(std::vector<RecordingRow> rows, std::optional<RecordingList::Basis> basis) {
  recordings_.setRows(std::move(rows));
  rowsBasis_ = std::move(basis);
  forgetSpeakersAsked();
}

void RecordingsModel::forgetSpeakersAsked() {
  // The marks go before the count, since mayBeUnidentified() looks at them: a row with a source
  // and no voices counts again as one that may have unnamed speakers. Clearing the wanted IDs
  // leaves a read already queued with an empty list, which ends at once.
  speakersAsked_.clear();
  speakersWanted_.clear();
  unidentifiedRows_ = static_cast<std::size_t>(
      std::count_if(this->rows().begin(), this->rows().end(),
                    [this](const RecordingRow& row) { return mayBeUnidentified(row); }));
}

void RecordingsModel::wantSpeakers(const std::string& id) {
  // Views ask for the same cell often; only the first request after a load gets through.
  if (!markAsked(id)) return;
  // The rows a view shows at once are read together, after it has asked for all of them.
  if (speakersWanted_.empty())
    QMetaObject::invokeMethod(
        this, [this] { readSpeakers(std::exchange(speakersWanted_, {}), nullptr); }, Qt::QueuedConnection);
  // Only the first ID posts the read: 30 rows asking in one go post once, and that call takes all
  // 30 and leaves the list empty for the next batch.
  speakersWanted_.push_back(id);
}

void RecordingsModel::readAllSpeakers(std::function<void()> then) {
  std::vector<std::string> ids;
  for (const auto& row : rows())
    if (markAsked(row.id)) ids.push_back(row.id);
  readSpeakers(std::move(ids), std::move(then));
}

bool RecordingsModel::mayBeUnidentified(const RecordingRow& row) const {
  // Counts what is known and what is merely possible: a row with two unnamed speakers counts, and
  // so does one whose voices nobody has read or asked for. Once asked, only the known number
  // counts.
  const bool unnamed = row.unidentified && *row.unidentified > 0;
  return unnamed || (row.speakerSource && !row.voices && !speakersAsked(row.id));
}

bool RecordingsModel::markAsked(const std::string& id) {
  const auto* row = recordings_.find(id);
  // Looked up before the insert, which changes the answer. A row with a source, no voices and no
  // known unnamed speakers goes from true to false here and leaves the count; if the read finds
  // someone unnamed, readSpeakers() puts it back.
  const bool unidentifiedBefore = row && mayBeUnidentified(*row);
  if (!speakersAsked_.insert(id).second) return false;
  if (unidentifiedBefore && !mayBeUnidentified(*row)) --unidentifiedRows_;
  return true;
}

void RecordingsModel::readSpeakers(std::vector<std::string> ids, std::function<void()> then) {
  // Copies, since the rows held stay in use on the main thread. IDs without a row or without a
  // source drop out.
  std::vector<RecordingRow> chosen;
  for (const auto& id : ids)
    if (const auto* row = recordings_.find(id); row && row->speakerSource) chosen.push_back(*row);
  if (chosen.empty() || !session_.config()) {
    if (then) then();
    return;
  }
  session_.offMain(
      [rows = std::move(chosen), names = session_.config()->transcription().speakerNames]() mutable {
        for (auto& row : rows) row = RecordingList::withSpeakers(std::move(row), names);
        return rows;
      },
      [this, generation = recordingsGeneration_, then = std::move(then)](std::vector<RecordingRow> read) {
        // Rows of an earlier load may no longer be the list's.
        QStringList updated;
        // A load begun since the read started has raised the number. What was read is then
        // dropped, and the rows can ask again once that load is taken.
        if (generation == recordingsGeneration_)
          for (auto& row : read) {
            // The ID and both verdicts are taken before updateRow(), which is handed the row
            // itself.
            const auto id = qtText(row.id);
            const auto* held = recordings_.find(row.id);
            const bool unidentifiedBefore = held && mayBeUnidentified(*held);
            const bool unidentifiedAfter = mayBeUnidentified(row);
            if (!recordings_.updateRow(std::move(row))) continue;
            updated.append(id);
            // Moves the count by the difference alone: a row unnamed before and after changes
            // nothing, and one with unnamed speakers before and none after takes 1 away.
            if (unidentifiedAfter && !unidentifiedBefore) ++unidentifiedRows_;
            if (unidentifiedBefore && !unidentifiedAfter) --unidentifiedRows_;
          }
        if (generation == recordingsGeneration_) Q_EMIT recordingsUpdated(updated);
        if (then) then();
      });
}

void RecordingsModel::retranscribe(const QStringList& ids) {
  if (ids.isEmpty()) return;
  // Worked out afresh, not taken from the text kept for the views. A refusal leaves the note and
  // the IDs of the last run as they were.
  if (auto reason = retranscribeUnavailableReason()) return session_.setMessage(std::move(reason));
  // Kept for retranscribeNoteAfter(), which runs when the job is done and needs the IDs it was
  // for.
  retranscribeIDs_ = stdTexts(ids);
  setRetranscribeNote(std::nullopt);
  session_.runUserJob([ids = retranscribeIDs_](SyncCoordinator& coordinator) {
    return coordinator.retranscribe(ids, JobOrigin::user);
  });
}

void RecordingsModel::cancelRetranscribe() {
  session_.tellCoordinator([](SyncCoordinator& coordinator) { coordinator.cancelRetranscribe(); });
}

void RecordingsModel::unqueue(const QStringList& ids) {
  if (ids.isEmpty()) return;
  setRetranscribeNote(std::nullopt);
  session_.runUserJob([ids = stdTexts(ids)](SyncCoordinator& coordinator) {
    return coordinator.unqueue(ids, JobOrigin::user);
  });
}

void RecordingsModel::deleteRecordings(const QStringList& ids) {
  if (ids.isEmpty()) return;
  if (!session_.coordinator()) return session_.setMessage(std::string(noSettings));
  if (auto busy = session_.busyExplanation(DetailText::Action::delete_))
    return session_.setMessage(std::move(busy));
  session_.runUserJob(
      [ids = stdTexts(ids)](SyncCoordinator& coordinator) { return coordinator.deleteRecordings(ids); });
}

void RecordingsModel::renderTranscripts() {
  if (!session_.coordinator()) return;
  session_.offMain(
      [coordinator = session_.coordinator()] { return coordinator->renderTranscripts(JobOrigin::user); },
      [this](JobReport report) {
        // Busy is no failure here: it is logged, and neither a message nor finished() follows.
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

std::optional<std::string> RecordingsModel::retranscribeNoteAfter(const JobReport& report) const {
  if (report.problem) {
    switch (report.problem->kind()) {
    case JobProblem::Kind::cancelled:
      return std::string(RetranscribeNote::cancelled);
    // The job never started.
    case JobProblem::Kind::busy:
    case JobProblem::Kind::locked:
      return std::nullopt;
    default:
      break;
    }
  }
  return note(retranscribeIDs_, rows());
}

void RecordingsModel::setRetranscribeNote(std::optional<std::string> note) {
  if (assignChanged(retranscribeNote_, std::move(note))) Q_EMIT retranscribeNoteChanged();
}

QString RecordingsModel::retranscribeNoteText() const { return qtOptionalText(retranscribeNote_); }

std::optional<std::string> RecordingsModel::retranscribeUnavailableReason() const {
  if (!session_.coordinator() || !session_.config()) return std::string(noSettings);
  const auto& settings = session_.config()->settings.transcription;
  // Without a snapshot the key counts as not stored and the speech model's state as unknown.
  const bool keyStored = session_.snapshot() && isStored(session_.snapshot()->modelKey(settings.engine));
  const auto speechModel = session_.snapshot() && session_.snapshot()->speechModel
                               ? std::optional(session_.snapshot()->speechModel->state)
                               : std::nullopt;
  return RetranscribeConfirmation::unavailableReason(settings, keyStored, speechModel,
                                                     session_.running().has_value());
}

void RecordingsModel::updateUnavailableReason() {
  // The text is kept so that the signal is sent only when it differs, though jobs, settings and
  // status all lead here.
  if (assignChanged(retranscribeUnavailableReason_, qtOptionalText(retranscribeUnavailableReason())))
    Q_EMIT retranscribeUnavailableReasonChanged();
}

QString RecordingsModel::retranscribeSummary(const QStringList& ids) const {
  // Goes by the rows, so an ID not in the list adds nothing and one given twice counts once.
  std::vector<std::uint64_t> durations;
  for (const auto& row : rows())
    if (ids.contains(qtText(row.id))) durations.push_back(row.durationMs);
  return qtText(retranscribeSummary(durations));
}

QString RecordingsModel::retranscribeSummaryOfDurations(const QVariantList& durationsMs) const {
  std::vector<std::uint64_t> durations;
  for (const auto& duration : durationsMs) durations.push_back(duration.toULongLong());
  return qtText(retranscribeSummary(durations));
}

std::string RecordingsModel::retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const {
  const auto estimate = retranscribeEstimate(durationsMs);
  auto text = CountText::recordings(estimate.recordings) + ", " +
              PanelFormat::hours(estimate.hours).toStdString() + " hours";
  // Without a configuration the text is the one for elevenlabs. Only local and elevenlabs name a
  // cost; the three between them end with the hours.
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
  // Rounded to the nearest whole: 12.4 gives 12 and 12.5 gives 13. The test turns a negative
  // estimate into 0, as the unsigned type would make a huge number of -1.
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

RetranscribeEstimate
RecordingsModel::retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const {
  const auto creditsPerMinute =
      session_.liveBalance() ? std::optional(session_.liveBalance()->balance.creditsPerMinute) : std::nullopt;
  const bool keyterms = session_.config() && !session_.config()->settings.transcription.keyterms.empty();
  return RetranscribeEstimate(durationsMs, creditsPerMinute, keyterms);
}

std::optional<std::string> RecordingsModel::note(const std::vector<std::string>& ids,
                                                 const std::vector<RecordingRow>& rows) {
  return RetranscribeNote::of(ids, rows);
}

bool RecordingsModel::chooseAudioToImport() {
  if (!session_.coordinator() || !chooseAudio_) return false;
  const AudioChoice choice{{ImportPlanner::extensions.begin(), ImportPlanner::extensions.end()},
                           std::string(ImportText::panelPrompt),
                           std::string(ImportText::panelMessage)};
  const auto files = chooseAudio_(choice);
  if (files.empty()) return false;
  importAudio(files);
  return true;
}

void RecordingsModel::importAudio(const QList<QUrl>& files) {
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files)
    paths.emplace_back((file.isLocalFile() ? file.toLocalFile() : file.toString()).toStdString());
  importAudio(paths);
}

// An import reports only through its note: it neither clears the message
// nor is followed up like a job.
void RecordingsModel::importAudio(const std::vector<std::filesystem::path>& files) {
  if (!session_.coordinator() || files.empty()) return;
  setImportNote(std::nullopt);
  session_.offMain(
      [coordinator = session_.coordinator(), files] { return coordinator->importRecordings(files); },
      [this](JobReport report) {
        setImportNote(ImportText::result(report));
        // The status first, then the list if it is on screen, and importFollowedUp only after
        // both; with the list out of sight the signal follows the status at once.
        session_.refresh([this] {
          const auto done = [this] { Q_EMIT importFollowedUp(); };
          if (recordingsVisible_) return loadRecordings(ListLoad::shown, done);
          done();
        });
      });
}

void RecordingsModel::cancelImport() {
  session_.tellCoordinator([](SyncCoordinator& coordinator) { coordinator.cancelImport(); });
}

QString RecordingsModel::importNoteText() const { return qtOptionalText(importNote_); }

void RecordingsModel::setImportNote(std::optional<std::string> note) {
  if (assignChanged(importNote_, std::move(note))) Q_EMIT importNoteChanged();
}

void RecordingsModel::forgetSeenImportNote() {
  if (!session_.importProgress()) setImportNote(std::nullopt);
}

void RecordingsModel::setRecordingsLoading(bool loading) {
  // Clearing a flag already clear, as a quiet load does when nothing else was loading, sends no
  // signal; the two setters below work alike.
  if (assignChanged(recordingsLoading_, loading)) Q_EMIT recordingsLoadingChanged();
}

void RecordingsModel::setRecordingsLoadedAt(std::optional<Timestamp> at) {
  if (assignChanged(recordingsLoadedAt_, at)) Q_EMIT recordingsLoadedAtChanged();
}

void RecordingsModel::setRecordingsUnreadable(bool unreadable) {
  if (assignChanged(recordingsUnreadable_, unreadable)) Q_EMIT recordingsUnreadableChanged();
}

QDateTime RecordingsModel::recordingsLoadedAtTime() const {
  // A null time until a first load has been taken.
  return recordingsLoadedAt_ ? qtDateTime(*recordingsLoadedAt_) : QDateTime();
}

} // namespace velmora
