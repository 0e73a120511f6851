/*
 * Answers a view's questions about a recordings row: QML asks by a name from roleNames(), which
 * maps to a role that data() turns into a Qt value. The rows and their changes are kept by the
 * base class; this part only reads them.
 */
#include "app/model/RecordingListModel.h"

#include "app/values/QtValues.h"

#include <QStringList>

namespace velmora {

QVariant RecordingListModel::data(const QModelIndex& index, int role) const {
  const auto* row = rowAt(index);
  // An index outside the list gives an undefined value, not an error.
  if (!row) return {};
  switch (role) {
  case IdRole:
    return qtText(row->id);
  case StartAtRole:
    return qtDateTime(row->startAt);
  case DurationMsRole:
    // The variant's type is named outright, so it does not depend on how the platform defines the
    // field's integer type.
    return QVariant::fromValue<qulonglong>(row->durationMs);
  case SpeakersRole:
    return QVariant::fromValue<qlonglong>(row->speakers);
  case UnidentifiedRole:
    // A count of 0 is still a value: a row with none unidentified gives 0, and only a row without
    // the count gives undefined.
    return row->unidentified ? QVariant::fromValue<qlonglong>(*row->unidentified) : QVariant();
  case SpeakerNamesRole:
    return qtTexts(row->speakerNames);
  case SpeakersTextRole:
    return qtText(row->speakersText());
  case StateRole:
    return qtText(rawValue(row->state));
  case ProcessingRole:
    return qtText(rawValue(row->processing.kind));
  case ProcessingAtRole:
    // The instant belongs to a retry alone. For the kind `paused`, say, the ProcessingRole text is
    // "paused" and this role is undefined, whatever `at` holds.
    return row->processing.kind == RecordingRow::Processing::Kind::retry ? qtDateTime(row->processing.at)
                                                                         : QVariant();
  case TitleRole:
    return row->title ? qtText(*row->title) : QVariant();
  case TranscribedAtRole:
    return row->transcribedAt ? qtDateTime(*row->transcribedAt) : QVariant();
  case IsFromPlaudRole:
    return row->isFromPlaud;
  default:
    return {};
  }
}

QHash<int, QByteArray> RecordingListModel::roleNames() const {
  // QML delegates use these names, so renaming one breaks its readers without a compile error. A
  // new role needs an entry here and a case in data().
  return {{IdRole, "id"},
          {StartAtRole, "startAt"},
          {DurationMsRole, "durationMs"},
          {SpeakersRole, "speakers"},
          {UnidentifiedRole, "unidentified"},
          {SpeakerNamesRole, "speakerNames"},
          {SpeakersTextRole, "speakersText"},
          {StateRole, "state"},
          {ProcessingRole, "processing"},
          {ProcessingAtRole, "processingAt"},
          {TitleRole, "title"},
          {TranscribedAtRole, "transcribedAt"},
          {IsFromPlaudRole, "isFromPlaud"}};
}

std::string_view rawValue(RecordingRow::Processing::Kind kind) {
  using Kind = RecordingRow::Processing::Kind;
  // Without a default case the compiler can warn when a new kind has no name here.
  switch (kind) {
  case Kind::retry:
    return "retry";
  case Kind::off:
    return "off";
  case Kind::upToDate:
    return "upToDate";
  case Kind::waitingForCleanup:
    return "waitingForCleanup";
  case Kind::waitingForSummary:
    return "waitingForSummary";
  case Kind::paused:
    return "paused";
  case Kind::cleanupFailed:
    return "cleanupFailed";
  case Kind::summaryFailed:
    return "summaryFailed";
  }
  // Reached only by a value outside the named kinds; it then reads as "off".
  return "off";
}

} // namespace velmora
