#pragma once

#include "app/model/CoreSession.h"
#include "app/services/Player.h"
#include "app/window/detail/OpenRecording.h"
#include "app/window/detail/RecordingStateLabelValue.h"
#include "app/window/detail/TurnListModel.h"
#include "core/refine/RecordingChange.h"
#include "core/settings/Settings.h"
#include "core/status/LocalRecordingDetail.h"
#include "core/status/RecordingDetailError.h"
#include "core/status/RecordingRow.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// The recording open in the detail view: its detail, read off the main
// thread and read again when a job or a pass changed it, its transcript as
// rows, the corrections the user makes to it, its summary and the player
// that follows its media. Texts are empty when the value is absent.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class RecordingDetailModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  Q_PROPERTY(QString openRecordingID READ openRecordingIDText NOTIFY openRecordingIDChanged)
  // The open recording's detail; null until it is read, and never another recording's.
  Q_PROPERTY(velmora::OpenRecording* recording READ recording NOTIFY detailChanged)
  Q_PROPERTY(velmora::TurnListModel* turns READ turns CONSTANT)
  Q_PROPERTY(QString detailError READ detailErrorText NOTIFY detailErrorChanged)
  Q_PROPERTY(
      QString summaryUnavailableReason READ summaryUnavailableReasonText NOTIFY summaryAvailabilityChanged)
  Q_PROPERTY(bool canAskForSummary READ canAskForSummary NOTIFY summaryAvailabilityChanged)
  // Why saving a correction, asking for a summary or deleting waits for the
  // running job; empty while none runs.
  Q_PROPERTY(QString saveBusy READ saveBusy NOTIFY busyChanged)
  Q_PROPERTY(QString regenerateBusy READ regenerateBusy NOTIFY busyChanged)
  Q_PROPERTY(QString deleteBusy READ deleteBusy NOTIFY busyChanged)
  // The application's one player, for the player bar, the picture and the turns.
  Q_PROPERTY(velmora::Player* player READ player CONSTANT)
  // Of the settings in force: whether a new title renames the folder, and
  // the case name of the summary model's provider (empty without one).
  Q_PROPERTY(bool renameFolders READ renameFolders NOTIFY configChanged)
  Q_PROPERTY(QString summaryProvider READ summaryProvider NOTIFY configChanged)
  // The state of the open recording's row in the list.
  Q_PROPERTY(velmora::RecordingStateLabelValue stateLabel READ stateLabel NOTIFY stateLabelChanged)

public:
  // The outcome of a settings change: none on success, else the sentence to show.
  using SaveDone = std::function<void(const std::optional<std::string>& error)>;
  // Changes the stored settings, one write at a time with every other save of them.
  using SettingsWriter =
      std::function<void(std::function<Settings(const Settings& stored)> change, SaveDone done)>;
  // A recording's row in the recordings list and when the list was loaded.
  struct ListedRow {
    RecordingRow row;
    std::optional<Timestamp> loadedAt;
  };
  // Finds the list's row of a recording; none while the list has none.
  using RowFinder = std::function<std::optional<ListedRow>(const std::string& id)>;

  struct Links {
    SettingsWriter writeSettings;
    RowFinder findRow;
  };

  // Follows up every report after the steps the session already has.
  RecordingDetailModel(CoreSession& session, Links links, QObject* parent = nullptr);

  const std::optional<std::string>& openRecordingID() const { return openRecordingID_; }
  void setOpenRecordingID(std::optional<std::string> id);
  const std::optional<LocalRecordingDetail>& detail() const { return detail_; }
  const std::optional<std::string>& detailError() const { return detailError_; }
  TurnListModel* turns() const { return turns_; }
  OpenRecording* recording() const { return detail_ ? recording_ : nullptr; }
  Player* player() const { return &session_.services().player(); }

  // Opens a recording in the detail view and reads its detail.
  void openRecording(const std::string& id);
  Q_INVOKABLE void openRecording(const QString& id);
  // Reads the open recording's detail off the main thread; only the read
  // started last for the open recording counts. `then` runs once the detail
  // shows that read or a later one, or the detail closed.
  void loadDetail(std::function<void()> then);
  Q_INVOKABLE void loadDetail() { loadDetail({}); }
  // Back to the list: the player stops and a read in flight is dropped.
  Q_INVOKABLE void closeDetail();
  // Saves a correction of the open recording while no job runs; `saved`
  // runs when it was saved.
  void edit(const RecordingChange& change, std::function<void()> saved = {});
  // `change`: {"title"}, {"speakerID", "name"} or {"lower", "upper", "text"}
  // for the turn that covers those base turns.
  Q_INVOKABLE void edit(const QVariantMap& change, const QJSValue& saved);
  // None when a summary can be asked for; also none before the first snapshot.
  std::optional<std::string> summaryUnavailableReason() const;
  bool canAskForSummary() const;
  Q_INVOKABLE void regenerateSummary();
  // Names a library speaker in every recording, at once even while a job
  // runs, then reads the open detail again.
  void nameLibrarySpeaker(const std::string& id, const std::string& name, SaveDone done = {});
  // `done` receives the error text, empty on success.
  Q_INVOKABLE void nameLibrarySpeaker(const QString& id, const QString& name, const QJSValue& done);

  QString openRecordingIDText() const;
  QString detailErrorText() const;
  QString summaryUnavailableReasonText() const;
  QString saveBusy() const { return busy(DetailText::Action::save); }
  QString regenerateBusy() const { return busy(DetailText::Action::regenerate); }
  QString deleteBusy() const { return busy(DetailText::Action::delete_); }
  bool renameFolders() const;
  QString summaryProvider() const;
  RecordingStateLabelValue stateLabel() const;

public Q_SLOTS:
  // The recordings list changed its rows or their load time.
  void listChanged() { Q_EMIT stateLabelChanged(); }

Q_SIGNALS:
  void openRecordingIDChanged();
  void detailChanged();
  void detailErrorChanged();
  // The configuration, the snapshot or the running job changed.
  void summaryAvailabilityChanged();
  void busyChanged();
  void configChanged();
  void stateLabelChanged();
  // The pass just left the open recording, or a report was followed up
  // while one is open: its detail is loaded again.
  void detailReloadDue();

private:
  void connectSession();
  void setDetail(std::optional<LocalRecordingDetail> detail);
  void setDetailError(std::optional<std::string> error);
  void detailRead(const std::string& id,
                  const std::variant<LocalRecordingDetail, RecordingDetailError>& outcome);
  // Runs what waits for the detail read.
  void detailWaitsEnded();
  // Lets the player follow the media of the open recording.
  void follow(const std::optional<std::filesystem::path>& media);
  QString busy(DetailText::Action action) const;

  CoreSession& session_;
  Links links_;
  std::optional<std::string> openRecordingID_;
  std::optional<LocalRecordingDetail> detail_;
  std::optional<std::string> detailError_;
  TurnListModel* turns_;
  // Shows detail_ while there is one.
  OpenRecording* recording_;
  // Raised by each detail read and each close; a read counts only while it is unchanged.
  std::int64_t detailGeneration_ = 0;
  // Callers of loadDetail waiting for the detail to be read.
  std::vector<std::function<void()>> detailWaits_;
};

} // namespace velmora
