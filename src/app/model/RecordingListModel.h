#pragma once

#include "app/model/RowListModel.h"
#include "core/status/RecordingRow.h"

namespace velmora {

// The rows of the recordings list for the views. Roles are named after the
// row's fields; enumerations give their case names, instants a UTC
// date-time, absent values an undefined value.
class RecordingListModel final : public RowListModel<RecordingRow> {
public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    StartAtRole,
    DurationMsRole,
    SpeakersRole,
    UnidentifiedRole,
    SpeakerNamesRole,
    SpeakersTextRole,
    StateRole,
    ProcessingRole,
    ProcessingAtRole,
    TitleRole,
    TranscribedAtRole,
    IsFromPlaudRole,
  };

  using RowListModel::RowListModel;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

private:
  std::string key(const RecordingRow& row) const override { return row.id; }
};

// "retry", "off", "upToDate", ... as the kind is named.
std::string_view rawValue(RecordingRow::Processing::Kind kind);

} // namespace velmora
