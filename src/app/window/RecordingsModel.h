#pragma once

#include "app/model/CoreSession.h"
#include "app/model/RecordingRows.h"
#include "core/foundation/PassProgress.h"
#include "core/foundation/Timestamp.h"
#include "core/status/JobProgress.h"
#include "core/status/RecordingList.h"
#include "core/status/RecordingRow.h"
#include "core/status/RetranscribeEstimate.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// The recordings pane's model over the session: the archive's rows as the
// list shows them, imports of audio files, and the jobs on the recordings a
// user picks (transcribing again, taking out of the queue, moving to the
// Trash), with the notes they leave. Texts are empty when the value is
// absent.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class RecordingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  Q_PROPERTY(bool recordingsLoading READ recordingsLoading NOTIFY recordingsLoadingChanged)
  Q_PROPERTY(QDateTime recordingsLoadedAt READ recordingsLoadedAtTime NOTIFY recordingsLoadedAtChanged)
  Q_PROPERTY(bool recordingsUnreadable READ recordingsUnreadable NOTIFY recordingsUnreadableChanged)
  // Written by the recordings pane only; no view watches it.
  Q_PROPERTY(bool recordingsVisible READ recordingsVisible WRITE setRecordingsVisible)
  Q_PROPERTY(QString retranscribeNote READ retranscribeNoteText NOTIFY retranscribeNoteChanged)
  Q_PROPERTY(QString retranscribeUnavailableReason READ retranscribeUnavailableReasonText NOTIFY
                 retranscribeUnavailableReasonChanged)
  Q_PROPERTY(QString importNote READ importNoteText NOTIFY importNoteChanged)

public:
  // What the user is asked to pick when importing audio.
  struct AudioChoice {
    // Lower-case extensions without the dot, in ascending order.
    std::vector<std::string> extensions;
    std::string prompt;
    std::string message;
  };
  // Shows the choice and returns the files picked; empty when the user
  // cancelled or picked nothing.
  using AudioChooser = std::function<std::vector<std::filesystem::path>(const AudioChoice& choice)>;

  static constexpr std::chrono::milliseconds defaultProgressReloadDelay{1500};

  struct Options {
    // How long the list waits to reload after a pass finished a recording.
    std::chrono::milliseconds progressReloadDelay = defaultProgressReloadDelay;
    // Lets the user pick audio files to import; none leaves nothing to pick.
    AudioChooser chooseAudio = nullptr;
  };

  // Whether a load of the list shows the loading state.
  enum class ListLoad { shown, quiet };

  // Adds the list's and the retranscription note's steps to the session's
  // follow-up of each report.
  RecordingsModel(CoreSession& session, Options options, QObject* parent = nullptr);

  const std::vector<RecordingRow>& rows() const { return recordings_.rows(); }
  bool recordingsLoading() const { return recordingsLoading_; }
  // When the last load that was kept began.
  const std::optional<Timestamp>& recordingsLoadedAt() const { return recordingsLoadedAt_; }
  QDateTime recordingsLoadedAtTime() const;
  bool recordingsUnreadable() const { return recordingsUnreadable_; }
  bool recordingsVisible() const { return recordingsVisible_; }
  // The recordings pane sets this while it is on screen.
  void setRecordingsVisible(bool visible) { recordingsVisible_ = visible; }
  // The session the rows come from; the table's state labels read its progress.
  const CoreSession& session() const { return session_; }

  // The step the list reload was last scheduled for, and whether one waits.
  const std::optional<PassProgress>& reloadedFor() const { return reloadedFor_; }
  bool reloadWaiting() const { return progressReload_.isActive(); }

  // Scans the archive off the main thread; only the latest load keeps its rows.
  void loadRecordings(ListLoad load, std::function<void()> then);
  Q_INVOKABLE void loadRecordings() { loadRecordings(ListLoad::shown, nullptr); }
  // Makes the rows before the list is shown, unless a load was asked for
  // already: the launch asks as it starts, so that a click on Recordings
  // draws them at once.
  void loadAhead();
  // The list shows the row of this recording: its speakers are read off the
  // main thread, once for each load of the list, and the row updated.
  void wantSpeakers(const std::string& id);
  // Whether the row's speakers were read, or asked for, since the list was loaded.
  bool speakersAsked(const std::string& id) const { return speakersAsked_.contains(id); }
  // Reads the speakers of every row not asked for yet, then calls `then`.
  void readAllSpeakers(std::function<void()> then);
  // Whether the row's speakers are unnamed, or may turn out so once read:
  // they were not asked for since the list was loaded.
  bool mayBeUnidentified(const RecordingRow& row) const;
  // Whether any row may be; kept as rows are asked for and read, so that a
  // view asking after each batch of rows in sight walks none of the others.
  bool hasUnidentified() const { return unidentifiedRows_ > 0; }
  // The place in `rows()` of this recording's row; none when the list has none.
  std::optional<std::size_t> positionOf(const std::string& id) const { return recordings_.positionOf(id); }

  // Refused with the reason in the session's message when transcribing again cannot start.
  Q_INVOKABLE void retranscribe(const QStringList& ids);
  Q_INVOKABLE void cancelRetranscribe();
  // Takes the recordings out of the retranscription queue.
  Q_INVOKABLE void unqueue(const QStringList& ids);
  // Moves the recordings to the Trash; refused while any job runs.
  Q_INVOKABLE void deleteRecordings(const QStringList& ids);
  // Writes the transcripts again after the speaker names changed.
  Q_INVOKABLE void renderTranscripts();

  // The note after transcribing recordings again.
  const std::optional<std::string>& retranscribeNote() const { return retranscribeNote_; }
  QString retranscribeNoteText() const;
  // Why transcribing again cannot start now; none when it can.
  std::optional<std::string> retranscribeUnavailableReason() const;
  QString retranscribeUnavailableReasonText() const { return retranscribeUnavailableReason_; }
  // The count, the hours and the cost of transcribing the listed recordings again.
  Q_INVOKABLE QString retranscribeSummary(const QStringList& ids) const;
  std::string retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const;
  // The same for durations in milliseconds.
  Q_INVOKABLE QString retranscribeSummaryOfDurations(const QVariantList& durationsMs) const;
  RetranscribeEstimate retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const;
  // What became of the recordings given to a retranscription, from the list's rows.
  static std::optional<std::string> note(const std::vector<std::string>& ids,
                                         const std::vector<RecordingRow>& rows);

  // Lets the user pick audio files and imports them; false when nothing was chosen.
  Q_INVOKABLE bool chooseAudioToImport();
  void importAudio(const std::vector<std::filesystem::path>& files);
  Q_INVOKABLE void importAudio(const QList<QUrl>& files);
  Q_INVOKABLE void cancelImport();
  const std::optional<std::string>& importNote() const { return importNote_; }
  QString importNoteText() const;
  // The last import's sentence has been seen once the user moved on (to
  // another pane, or out of the window): it does not stay beside what
  // happened since.
  void forgetSeenImportNote();

Q_SIGNALS:
  void recordingsChanged();
  // Rows whose speakers were read since.
  void recordingsUpdated(const QStringList& ids);
  // A load was kept, whether or not its rows differ: the rows shown read their speakers again.
  void recordingsLoaded();
  void recordingsLoadingChanged();
  void recordingsLoadedAtChanged();
  void recordingsUnreadableChanged();
  // A pass finished recordings while the list was shown: reload it quietly.
  void recordingsReloadDue();
  void retranscribeNoteChanged();
  void retranscribeUnavailableReasonChanged();
  // What transcribing again costs may read otherwise: the settings, the
  // stored balance or the balance read live changed.
  void retranscribeCostChanged();
  void importNoteChanged();
  // An import's outcome was followed up.
  void importFollowedUp();

private:
  void addFollowUps();
  void connectSession();
  void scheduleListReload(const PassProgress& step);
  void progressReloadFired();
  void updateUnavailableReason();

  void setRecordingsLoading(bool loading);
  void setRecordingsLoadedAt(std::optional<Timestamp> at);
  void setRecordingsUnreadable(bool unreadable);
  // A check after the rows shown; given what they were made from, if it knows.
  using Check = std::function<void(std::optional<RecordingList::Basis> shown)>;
  void showAsLastSeen(Timestamp now, Check check);
  // A check found what the rows shown were made from: they stand.
  struct RowsStand {};
  struct ArchiveUnreadable {};
  using Checked = std::variant<RecordingList::Picture, RowsStand, ArchiveUnreadable>;
  void takeRecordings(Checked checked, Timestamp loadedAt);
  void keepVoicesReadSince(std::vector<RecordingRow>& rows) const;
  // The rows, and what they were made from where that is known.
  void replaceRows(std::vector<RecordingRow> rows, std::optional<RecordingList::Basis> basis);
  // The edits are read again for each load, also of rows that did not change.
  void forgetSpeakersAsked();
  void readSpeakers(std::vector<std::string> ids, std::function<void()> then);
  // Notes the row's speakers as asked for; false when they already were.
  bool markAsked(const std::string& id);
  void setRetranscribeNote(std::optional<std::string> note);
  std::optional<std::string> retranscribeNoteAfter(const JobReport& report) const;
  void setImportNote(std::optional<std::string> note);

  CoreSession& session_;
  AudioChooser chooseAudio_;
  RecordingRows recordings_;
  bool recordingsLoading_ = false;
  std::optional<Timestamp> recordingsLoadedAt_;
  // What the rows held were made from: a later load that finds the same makes none.
  std::optional<RecordingList::Basis> rowsBasis_;
  bool recordingsUnreadable_ = false;
  bool recordingsVisible_ = false;
  // Raised at the start of each list load: a load keeps its rows only
  // while it is still the latest.
  std::uint64_t recordingsGeneration_ = 0;
  // The checks of the loads waiting for the first picture, while it is made.
  std::vector<Check> checksAfterPicture_;
  // The rows whose speakers were asked for since the last kept load, and
  // those of them still to be read.
  std::set<std::string> speakersAsked_;
  std::vector<std::string> speakersWanted_;
  // The rows that mayBeUnidentified.
  std::size_t unidentifiedRows_ = 0;
  // The recordings of the last request to transcribe again.
  std::vector<std::string> retranscribeIDs_;
  std::optional<std::string> retranscribeNote_;
  QString retranscribeUnavailableReason_;
  std::optional<std::string> importNote_;

  QTimer progressReload_;
  std::optional<PassProgress> reloadedFor_;
};

} // namespace velmora
